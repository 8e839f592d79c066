#include "frame/lockkeypanes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "res/controlnames.h"
#include "res/ids.h"

namespace qar {

namespace {

QLabel* AddPane(QStatusBar* bar, int id, const char* text) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(MainWindowControlName(id));
    pane->setAlignment(Qt::AlignCenter);
    // Room for the text whether or not it shows, so the bar does not shift as keys change.
    const int margin = pane->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) +
                          2 * margin);
    bar->addPermanentWidget(pane);
    return pane;
}

// What a screen reader calls a pane: its key and the key's state, also while the pane shows
// nothing (an empty, nameless label tells a listener nothing).
constexpr const char* kOnName = QT_TRANSLATE_NOOP("qar::LockKeyPanes", "%1 オン");
constexpr const char* kOffName = QT_TRANSLATE_NOOP("qar::LockKeyPanes", "%1 オフ");
constexpr const char* kUnknownName = QT_TRANSLATE_NOOP("qar::LockKeyPanes", "%1 (状態不明)");

bool IsLockKey(int key) {
    return key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock;
}

}  // namespace

LockKeyPanes::LockKeyPanes(QStatusBar* bar, LockKeyReader reader)
    : QObject(bar),
      m_bar(bar),
      m_reader(reader ? std::move(reader) : PlatformLockKeyReader()),
      m_caps(AddPane(bar, ID_INDICATOR_CAPS, kCapsIndicatorText)),
      m_num(AddPane(bar, ID_INDICATOR_NUM, kNumIndicatorText)),
      m_scroll(AddPane(bar, ID_INDICATOR_SCRL, kScrollIndicatorText)) {
    QCoreApplication::instance()->installEventFilter(this);
    Refresh();
}

void LockKeyPanes::Refresh() {
    m_refreshPending = false;
    const std::optional<LockKeyState> state = m_reader();
    const auto show = [known = state.has_value()](QLabel* pane, bool on, const char* text,
                                                  const char* key) {
        pane->setText(on ? QString::fromLatin1(text) : QString());
        const char* name = !known ? kUnknownName : (on ? kOnName : kOffName);
        pane->setAccessibleName(
            QCoreApplication::translate("qar::LockKeyPanes", name).arg(QString::fromLatin1(key)));
    };
    show(m_caps, state && state->caps, kCapsIndicatorText, "Caps Lock");
    show(m_num, state && state->num, kNumIndicatorText, "Num Lock");
    show(m_scroll, state && state->scroll, kScrollIndicatorText, "Scroll Lock");
}

bool LockKeyPanes::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (IsLockKey(static_cast<QKeyEvent*>(event)->key()))
                ScheduleRefresh();
            break;
        case QEvent::WindowActivate:
            if (watched == m_bar->window())
                ScheduleRefresh();
            break;
        default:
            break;
    }
    return false;
}

void LockKeyPanes::ScheduleRefresh() {
    // One key press reaches the filter once for every object it passes through; one reading
    // of the keyboard after them is enough.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            Refresh();
    });
}

}  // namespace qar
