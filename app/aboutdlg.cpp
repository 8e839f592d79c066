/*
 * Builds the About box: icon, version, ownership notice, an OK button, a drawn rule and a
 * home-page button, laid out in one fixed-size grid. The home button hands its URL to m_openUrl
 * and leaves the box open. paintEvent draws the rule through the middle of the spacer the grid
 * placed in row 2.
 */
#include "app/aboutdlg.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>

#include "res/controlnames.h"
#include "res/ids.h"
#include "res/resources.h"

namespace qar {

namespace {

constexpr const char* kAboutTitle = QT_TRANSLATE_NOOP("qar::CAboutDlg", "QAR について");
constexpr const char* kVersionText = "QAR version 0.99a (Beta)";
constexpr const char* kCopyrightText = "Copyright (C) 2026 lomu-dar";
constexpr const char* kHomePageLabel = QT_TRANSLATE_NOOP("qar::CAboutDlg", "QARのページ");
constexpr int kIconSize = 32;
// The height of the rule's row; the line runs through its middle.
constexpr int kRuleRoom = 9;

}  // namespace

CAboutDlg::CAboutDlg(UrlOpener openUrl, QWidget* parent)
    : QDialog(parent), m_openUrl(std::move(openUrl)) {
    // An empty opener falls back to the desktop's, so the home button always has one to call.
    if (!m_openUrl)
        m_openUrl = DesktopUrlOpener();
    InitQarResources();
    setObjectName(AboutControlName(IDD_ABOUT));
    setWindowTitle(tr(kAboutTitle));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QIcon(QString::fromUtf8(kAppIconResource)).pixmap(kIconSize, kIconSize));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The program's picture; its name is the program's, in every language.
    icon->setAccessibleName(QStringLiteral("QAR"));
    auto* version = new QLabel(QString::fromUtf8(kVersionText), this);
    auto* copyright = new QLabel(QString::fromUtf8(kCopyrightText), this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(AboutControlName(IDOK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // A bare spacer with no widget; addItem hands it to the grid, and paintEvent reads the
    // geometry the grid gives it.
    m_rule = new QSpacerItem(0, kRuleRoom, QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* pageLabel = new QLabel(tr(kHomePageLabel), this);
    auto* home = new QPushButton(QString::fromUtf8(kHomePageUrl), this);
    home->setObjectName(AboutControlName(IDC_HOMEPAGE));
    // Keeps Enter on OK (the default) even while the home button has focus.
    home->setAutoDefault(false);
    // The box stays open, so the page can be opened again or the box read on.
    connect(home, &QPushButton::clicked, this,
            [this] { m_openUrl(QUrl(QString::fromUtf8(kHomePageUrl))); });

    auto* grid = new QGridLayout(this);
    // The box takes its layout's size hint and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(12);
    // Icon and OK each span rows 0–1; the rule spans all four columns of row 2; column 2 takes any
    // extra width.
    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(version, 0, 1, 1, 2);
    grid->addWidget(copyright, 1, 1, 1, 2);
    grid->addWidget(ok, 0, 3, 2, 1, Qt::AlignVCenter);
    grid->addItem(m_rule, 2, 0, 1, 4);
    grid->addWidget(pageLabel, 3, 0, 1, 2);
    grid->addWidget(home, 3, 2, 1, 2);
    grid->setColumnStretch(2, 1);
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const QRect room = m_rule->geometry();
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // For a 9-pixel room at top t, bottom is t+8, so the line runs at t+4.
    const int y = room.center().y();
    painter.drawLine(room.left(), y, room.right(), y);
}

}  // namespace qar
