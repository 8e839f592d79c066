#include "app/qarapp.h"

#include <QApplication>
#include <QPointer>

#include "app/aboutdlg.h"
#include "core/programfolder.h"
#include "res/ids.h"
#include "res/translation.h"
#include "view/qarview.h"

namespace qar {

StartShow StartShowFromArguments(const std::vector<std::string>& arguments) {
    StartShow show = StartShow::Normal;
    for (const std::string& arg : arguments) {
        if (arg == "-showmaximized")
            show = StartShow::Maximized;
        else if (arg == "-showminimized")
            show = StartShow::Minimized;
        else if (arg == "-shownormal")
            show = StartShow::Normal;
    }
    return show;
}

std::vector<std::string> StartPathsFromArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == kLanguageOption) {
            ++i;  // its value
        } else if (!arg.empty() && (optionsEnded || arg.front() != '-')) {
            paths.push_back(arg.front() == '/' ? arg : CurrentDirectory() + "/" + arg);
        }
    }
    return paths;
}

CQarApp::CQarApp(SettingsStore& store, FrameOptions options)
    : m_store(store), m_options(std::move(options)) {}

CQarApp::~CQarApp() {
    // The view saves its settings as the frame takes it down; both go before the store.
    m_view = nullptr;
    m_frame.reset();
}

bool CQarApp::InitInstance(const std::vector<std::string>& arguments) {
    m_frame = std::make_unique<CMainFrame>(m_store, m_options);
    m_view = new CQarView(m_store, m_frame.get());
    CommandRouter& router = m_frame->Router();
    router.SetView(m_view);
    router.SetApp(this);
    m_frame->Create(m_view);
    m_view->OnInitialUpdate();
    m_frame->ShowAtStart(StartShowFromArguments(arguments));
    // Opened with files or a folder: they are taken as a drop of the same items, once the
    // folders the window starts with have been taken over (their commands are queued first).
    const std::vector<std::string> paths = StartPathsFromArguments(arguments);
    if (!paths.empty()) {
        QMetaObject::invokeMethod(
            m_view, [view = m_view, paths] { view->OpenPaths(paths); }, Qt::QueuedConnection);
    }
    return true;
}

bool CQarApp::OnCommand(int id) {
    if (id != ID_APP_ABOUT)
        return false;
    // The box's end hands the focus to whichever widget the window system picks (often the
    // folder field); the user goes on where they gave the command.
    const QPointer<QWidget> origin = QApplication::focusWidget();
    CAboutDlg about(m_options.openUrl, m_frame.get());
    about.exec();
    if (origin && origin->isVisible() && origin->isEnabled()) {
        origin->window()->activateWindow();
        origin->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

}  // namespace qar
