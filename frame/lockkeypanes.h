// The status bar's lock-key panes, CAP, NUM and SCRL: each shows its text while its key is
// locked and stays empty, keeping its room, while it is not or when the state is unknown.
#pragma once

#include <QObject>

#include "frame/lockkeys.h"

class QLabel;
class QStatusBar;

namespace qar {

inline constexpr const char* kCapsIndicatorText = "CAP";
inline constexpr const char* kNumIndicatorText = "NUM";
inline constexpr const char* kScrollIndicatorText = "SCRL";

class LockKeyPanes : public QObject {
    Q_OBJECT

public:
    // Adds the three panes at the right end of bar (named for their
    // keys) and shows the state reader gives now. Owned by bar.
    LockKeyPanes(QStatusBar* bar, LockKeyReader reader);

    // Reads the state again and shows it.
    void Refresh();

protected:
    // A lock key pressed or released anywhere in the application, and the window becoming
    // active again (the keys may have changed while another program had the keyboard),
    // bring the panes up to date; nothing else asks the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScheduleRefresh();

    QStatusBar* m_bar;
    LockKeyReader m_reader;
    QLabel* m_caps;
    QLabel* m_num;
    QLabel* m_scroll;
    bool m_refreshPending = false;
};

}  // namespace qar
