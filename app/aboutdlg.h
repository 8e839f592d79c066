// The About box: the program's version, its ownership notice and a button that opens the
// program's home page in the browser, leaving the box open.
#pragma once

#include <QDialog>

class QSpacerItem;

#include "command/urlopener.h"

namespace qar {

// The home page the About box offers.
inline constexpr const char* kHomePageUrl = "https://lomu-dar.github.io/qar/";

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // openUrl opens the home page (the desktop's browser unless replaced).
    explicit CAboutDlg(UrlOpener openUrl, QWidget* parent = nullptr);

protected:
    // Draws the rule between the notice and the home page.
    void paintEvent(QPaintEvent* event) override;

private:
    UrlOpener m_openUrl;
    // The room the rule is drawn in. A drawn line rather than a frame widget: a screen reader
    // would list a frame as an item with nothing to say.
    QSpacerItem* m_rule = nullptr;
};

}  // namespace qar
