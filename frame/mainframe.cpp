#include "frame/mainframe.h"

#include <mutex>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSizeGrip>
#include <QStatusBar>

#include "command/commandevent.h"
#include "core/programfolder.h"
#include "engine/encodestatusdlg.h"
#include "frame/commandmenus.h"
#include "frame/dirbar.h"
#include "frame/folderfields.h"
#include "frame/helppage.h"
#include "frame/lockkeypanes.h"
#include "frame/placewindow.h"
#include "res/controlnames.h"
#include "res/ids.h"
#include "res/resources.h"
#include "res/translation.h"
#include "settings/optionsettings.h"
#include "settings/settingsstore.h"
#include "settings/settingswarning.h"

#ifndef QAR_HELP_FROM_BIN
#define QAR_HELP_FROM_BIN "../share/qar/help"
#endif

namespace qar {

namespace {

constexpr const char* kWindowTitle = QT_TRANSLATE_NOOP("qar::CMainFrame", "qar (MP3 Encoder)");
constexpr const char* kIdleMessage = QT_TRANSLATE_NOOP("qar::CMainFrame", "Ready");
constexpr const char* kGripName = QT_TRANSLATE_NOOP("qar::CMainFrame", "ウィンドウのサイズを変更");

}  // namespace

// The worker's way to the window: cleared under its lock when the window goes, so a notice
// is either posted while the window exists or dropped.
struct CMainFrame::NoticeGate {
    std::mutex mutex;
    QObject* target = nullptr;
};

CMainFrame::CMainFrame(SettingsStore& store, FrameOptions options, QWidget* parent)
    : QMainWindow(parent),
      m_store(store),
      m_options(std::move(options)),
      m_noticeGate(std::make_shared<NoticeGate>()) {
    if (!m_options.openUrl)
        m_options.openUrl = DesktopUrlOpener();
    if (m_options.programFolder.empty())
        m_options.programFolder = GetProgramFolder();
    InitQarResources();
    setWindowTitle(tr(kWindowTitle));
    setWindowIcon(QIcon(QString::fromUtf8(kAppIconResource)));
    m_folders = std::make_unique<FolderFields>(
        CurrentDirectory(),
        FolderFields::Hooks{[this](int id) { RouteCommand(id); }, this,
                            [this](const QString& text) { ShowListStatus(text); }},
        nullptr);
    m_router.SetFrame(this);
    m_noticeGate->target = this;
}

CMainFrame::~CMainFrame() {
    // Children go after this body; their last signals must not reach a half-gone frame.
    if (m_wndDirBar)
        disconnect(m_wndDirBar, nullptr, this, nullptr);
    {
        std::lock_guard lock(m_noticeGate->mutex);
        m_noticeGate->target = nullptr;
    }
    m_router.SetView(nullptr);
}

void CMainFrame::Create(QWidget* view) {
    if (view) {
        setCentralWidget(view);
        // The keys of the list (space, the play letters) work from the start.
        view->setFocus();
    }
    BuildMenuBar();
    BuildStatusBar();
    m_restoreToMaximized = RestoreWindowPlacement(this, m_store);
    m_folders->LoadStored(LoadWavFileDir(m_store), LoadMp3FileDir(m_store));

    m_wndDirBar = new CDirBar(this);
    addToolBar(Qt::TopToolBarArea, m_wndDirBar);
    connect(m_wndDirBar, &CDirBar::commandRequested, this, &CMainFrame::OnBarCommand);
    m_folders->Attach(m_wndDirBar);
    // Hiding the bar from its own context menu must also clear the View menu's check mark.
    connect(m_wndDirBar, &QToolBar::visibilityChanged, this, [this] { UpdateCommandUI(); });

    m_folders->WriteBoth();
    UpdateCommandUI();
}

void CMainFrame::BuildMenuBar() {
    // Check marks and folder texts are brought up to date whenever a menu opens.
    BuildCommandMenus(
        menuBar(), this, [this](int id) { RouteCommand(id); },
        [this] {
            UpdateCommandUI();
            m_folders->UpdateEdits();
        });
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(MainWindowControlName(ID_VIEW_STATUS_BAR));
    // An ordinary status-bar widget hides while a prompt is shown and comes back after it,
    // which is exactly the idle message's part.
    m_listStatus = new QLabel(tr(kIdleMessage), bar);
    m_listStatus->setObjectName(QStringLiteral("ready"));
    bar->addWidget(m_listStatus, 1);
    new LockKeyPanes(bar, m_options.lockKeys);
    // The corner a mouse drags to resize the window is an item to a screen reader too; say
    // what it is for.
    if (auto* grip = bar->findChild<QSizeGrip*>())
        grip->setAccessibleName(tr(kGripName));
}

QAction* CMainFrame::CommandAction(int id) const {
    return FindCommandAction(this, id);
}

void CMainFrame::ShowAtStart(StartShow how) {
    switch (how) {
        case StartShow::Maximized:
            showMaximized();
            break;
        case StartShow::Minimized:
            // Restoring goes back to maximized if the window was maximized when it closed.
            setWindowState(m_restoreToMaximized ? (Qt::WindowMinimized | Qt::WindowMaximized)
                                                : Qt::WindowMinimized);
            show();
            break;
        case StartShow::Normal:
            show();
            break;
    }
}

bool CMainFrame::RouteCommand(int id) {
    // The folder commands themselves, and the end of a run (no act of the user's), leave a
    // half-typed folder to its typist.
    if (id != ID_WAV_DIR_EDIT && id != ID_MP3_DIR_EDIT && id != ID_ENCODE_FINISHED)
        TakeTypedFolders();
    return m_router.Route(id);
}

void CMainFrame::TakeTypedFolders() {
    m_folders->TakeTyped();
}

const std::string& CMainFrame::WavFileDir() const {
    return m_folders->WavDir();
}

const std::string& CMainFrame::Mp3FileDir() const {
    return m_folders->Mp3Dir();
}

void CMainFrame::FolderListed(const std::string& folder) {
    m_folders->SetListedFolder(folder);
}

void CMainFrame::ShowListStatus(const QString& text) {
    if (m_listStatus)
        m_listStatus->setText(text.isEmpty() ? tr(kIdleMessage) : text);
}

bool CMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_APP_EXIT:
            OnExit();
            return true;
        case ID_HELP_SHOW:
            OnShowHelp();
            return true;
        case ID_VIEW_DIRBAR:
            if (m_wndDirBar)
                m_wndDirBar->setVisible(m_wndDirBar->isHidden());
            UpdateCommandUI();
            return true;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(statusBar()->isHidden());
            UpdateCommandUI();
            return true;
        default:
            return false;
    }
}

EncodeNotify CMainFrame::MakeEncodeNotify() const {
    std::shared_ptr<NoticeGate> gate = m_noticeGate;
    return [gate](std::uint64_t runId) {
        std::lock_guard lock(gate->mutex);
        if (gate->target)
            PostCommand(gate->target, ID_ENCODE_FINISHED, runId);
    };
}

void CMainFrame::SetWavFileDir(const std::string& dir) {
    m_folders->SetWavDir(dir);
}

void CMainFrame::SetMp3FileDir(const std::string& dir) {
    m_folders->SetMp3Dir(dir);
}

void CMainFrame::SourceReplacedBy(const std::string& folder) {
    m_folders->SourceReplacedBy(folder);
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == CommandEvent::EventType()) {
        const auto* command = static_cast<CommandEvent*>(event);
        // The end notice of a run that is no longer the engine's (one a stop gave up on,
        // ending late) must not close a newer run's status dialog nor rescan under it.
        if (command->Id() == ID_ENCODE_FINISHED && command->RunId() != CurrentEncodeRunId())
            return true;
        RouteCommand(command->Id());
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    StopEncodingForClose();
    SaveWindowPlacement(*this, m_store);
    SaveFolders(m_store, WavFileDir(), Mp3FileDir());
    WarnIfSettingsUnsaved(this, m_store);
    event->accept();
}

void CMainFrame::OnBarCommand(int id) {
    // A folder still being typed is the one the user sees: the same-place box copies it.
    TakeTypedFolders();
    // The frame acts on the same-place box before the view hears of it.
    if (id == IDC_SAMEDIR)
        m_folders->SameDirSwitched();
    RouteCommand(id);
}

void CMainFrame::ShowFolderSwitches(bool subdir, bool samedir) {
    if (!m_wndDirBar)
        return;
    m_wndDirBar->ShowSwitches(subdir, samedir);
    m_wndDirBar->Mp3DirEdit()->setEnabled(!samedir);
}

bool CMainFrame::OpenWithDesktop(const std::string& path) {
    return m_options.openUrl(LocalFileUrl(path));
}

void CMainFrame::UpdateCommandUI() {
    UpdateCommandStates(this, m_wndDirBar, m_router);
    if (QAction* a = CommandAction(ID_VIEW_DIRBAR))
        a->setChecked(m_wndDirBar && !m_wndDirBar->isHidden());
    if (QAction* a = CommandAction(ID_VIEW_STATUS_BAR))
        a->setChecked(!statusBar()->isHidden());
}

void CMainFrame::OnExit() {
    // Exit ends the program the way closing the window does, so the folders, placement,
    // switches and priority of this run are kept, and a running encoding is stopped first.
    if (close())
        QCoreApplication::quit();
}

void CMainFrame::OnShowHelp() {
    const std::string page = FindHelpPage(m_options.programFolder, QAR_HELP_FROM_BIN,
                                          UiLanguageInUse() == UiLanguage::English);
    // A missing help page is not reported.
    if (!page.empty())
        m_options.openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(page))));
}

void CMainFrame::StopEncodingForClose() {
    // Ending with the worker still writing would leave a cut-off MP3 behind.
    if (!IsEncodeWorkerRunning())
        return;
    StopEncodeWorker();
    CloseEncodeStatusDlg();
}

}  // namespace qar
