// What the window tests share: a program started on a throw-away settings store, a way to
// find controls by id, and a way to wait for posted commands to be handled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/qarapp.h"
#include "frame/folderfields.h"
#include "frame/mainframe.h"
#include "res/controlnames.h"
#include "settings/qsettingsstore.h"
#include "testutil.h"
#include "view/qarview.h"

// Readable failure messages for the byte strings the frame and view hold.
namespace QTest {
template <>
inline char* toString(const std::string& s) {
    return qstrdup(s.c_str());
}
}  // namespace QTest

namespace guitest {

// A store file in its own temporary folder, never the user's own store.
class TempStore {
public:
    TempStore() : m_store(std::make_unique<qar::QSettingsStore>(m_dir.file("qar.conf"))) {}
    qar::QSettingsStore& store() { return *m_store; }
    // A fresh store object on the same file: what the next start of the program reads.
    std::unique_ptr<qar::QSettingsStore> Reopen() const {
        return std::make_unique<qar::QSettingsStore>(m_dir.file("qar.conf"));
    }

private:
    testutil::TempDir m_dir;
    std::unique_ptr<qar::QSettingsStore> m_store;
};

// Records every address handed to the desktop instead of opening it.
struct OpenedUrls {
    std::vector<QUrl> urls;
    bool haveApplication = true;  // false: as a desktop without an application for the type
    qar::UrlOpener Opener() {
        return [this](const QUrl& url) {
            urls.push_back(url);
            return haveApplication;
        };
    }
};

// Answers every message box the program opens with OK and keeps its text, so a test can give
// commands that warn without a person to click them away. beforeAnswer, when set, runs while
// the box is still open.
class MessageBoxes {
public:
    MessageBoxes() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                int open = 0;
                for (QWidget* w : QApplication::topLevelWidgets())
                    open += qobject_cast<QMessageBox*>(w) && w->isVisible();
                mostOpenAtOnce = std::max(mostOpenAtOnce, open);
                texts << box->text();
                if (beforeAnswer)
                    beforeAnswer();
                box->accept();
            }
        });
        m_timer.start();
    }
    QStringList texts;
    int mostOpenAtOnce = 0;
    std::function<void()> beforeAnswer;

private:
    QTimer m_timer;
};

// Handles the next folder browser the program opens: answer gets the dialog and either
// chooses (accept) or cancels (reject) it.
class FileDialogs {
public:
    explicit FileDialogs(std::function<void(QFileDialog*)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++opened;
                m_answer(dialog);
            }
        });
        m_timer.start();
    }
    int opened = 0;

private:
    std::function<void(QFileDialog*)> m_answer;
    QTimer m_timer;
};

// The whole program started as main() starts it, on a given store.
class StartedApp {
public:
    // arguments: as argv gives them, in bytes.
    explicit StartedApp(qar::SettingsStore& store, qar::FrameOptions options = {},
                        const std::vector<std::string>& arguments = {})
        : m_app(std::make_unique<qar::CQarApp>(store, std::move(options))) {
        m_app->InitInstance(arguments);
    }
    qar::CQarApp& app() { return *m_app; }
    qar::CMainFrame* frame() { return m_app->MainFrame(); }
    qar::CQarView* view() { return m_app->View(); }
    // Ends the program: the frame and the view go, and the view saves its settings.
    void Destroy() { m_app.reset(); }

private:
    std::unique_ptr<qar::CQarApp> m_app;
};

inline QString Id(int id) {
    return QString::number(id);
}

inline QString Q(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A menu item or bar action of the window by its command id.
template <class T>
T* Find(QObject* root, int id) {
    return root->findChild<T*>(Id(id));
}

// A control by its object name (see res/controlnames.h).
template <class T>
T* Find(QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}

// A control of the main window by its id there.
template <class T>
T* MainControl(QObject* root, int id) {
    return root->findChild<T*>(qar::MainWindowControlName(id));
}

// A test that changed the current directory steps out of its temporary folders before they
// are removed, so later tests do not run in a deleted folder.
inline void LeaveTempFolders() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(ec), ec);
}

// Lets the event loop handle what is queued (posted commands, zero timers), no more.
inline void ProcessQueued() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// True while a file list of the program has a refresh whose rows are not in yet.
inline bool AnyListScanning() {
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* view = qobject_cast<qar::CQarView*>(w); view && view->IsScanning())
            return true;
    }
    return false;
}

// Handles what is queued and waits until every refresh it asked for has put its rows in
// (the walks run on a thread of their own).
inline void Settle() {
    for (;;) {
        ProcessQueued();
        if (!AnyListScanning())
            return;
        if (!QTest::qWaitFor([] { return !AnyListScanning(); }, 30000)) {
            QTest::qFail("a refresh did not end", __FILE__, __LINE__);
            return;
        }
    }
}

// Waits as a user who stops typing: the window takes a typed folder over after the pause.
inline void SettleTyping() {
    QTest::qWait(qar::kTypingPauseMs + 100);
    Settle();
}

// Holds the walks of a view's refreshes before their first entry until opened. A walk that
// is stopped meanwhile (a newer refresh, the window closing) gives way at once and is
// counted.
class ScanGate {
public:
    explicit ScanGate(qar::CQarView* view) {
        view->SetScanGate([state = m_state](const std::atomic<bool>& stop) {
            std::unique_lock lock(state->mutex);
            if (state->open || stop)
                return;
            ++state->held;
            while (!state->open && !stop)
                state->changed.wait_for(lock, std::chrono::milliseconds(2));
            --state->held;
            if (stop)
                ++state->stopped;
        });
    }
    void Open() {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // Walks waiting at the gate now.
    int Held() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->held;
    }
    // Walks that were stopped while they waited.
    int Stopped() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->stopped;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
        int stopped = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace guitest
