// The list's column headers: a label that does not fit its column ends with "...", cut at a
// whole character as the cells are, rather than being clipped in the middle of a word.
#pragma once

#include <QProxyStyle>

namespace qar {

class HeaderStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Draws as base does (the application's style when base is null), owning base.
    explicit HeaderStyle(QStyle* base = nullptr);

    // Header labels are shortened to their rectangle first; everything else is base's.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace qar
