// Tab into a group of radio buttons lands on its ticked button, as it does in the dialogs of
// the platforms the program came from, and as a screen reader expects: the user hears the
// choice in force, not the group's first button.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QButtonGroup;

namespace qar {

class RadioGroupFocus : public QObject {
    Q_OBJECT

public:
    explicit RadioGroupFocus(QObject* parent = nullptr);

    // Watches the buttons of group (all added already).
    void Watch(QButtonGroup* group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widget that had the focus before the change being handled.
    QPointer<QWidget> m_lastFocus;
};

}  // namespace qar
