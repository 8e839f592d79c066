// The main window: menu bar, status bar and directory bar around the file list. It wires
// them together: the menus, the folder fields and the placement are kept in files of their
// own; the frame routes commands, and handles Exit, Help and the bars' show/hide.
#pragma once

#include <memory>
#include <string>

#include <QMainWindow>

#include "command/commandrouter.h"
#include "command/commandtarget.h"
#include "command/urlopener.h"
#include "engine/engine.h"
#include "frame/lockkeys.h"
#include "view/viewhost.h"

class QAction;
class QLabel;

namespace qar {

class CDirBar;
class FolderFields;
class SettingsStore;

// How the window is first shown, taken from how the program was started.
enum class StartShow { Normal, Minimized, Maximized };

// What the frame needs from outside that tests replace.
struct FrameOptions {
    // Opens the help page; the desktop's default browser unless replaced.
    UrlOpener openUrl;
    // Where the help folder is looked for; the executable's folder unless set.
    std::string programFolder;
    // Reads the lock keys for the status bar; the platform's way unless replaced.
    LockKeyReader lockKeys = {};
};

class CMainFrame : public QMainWindow, public CommandTarget, public ViewHost {
    Q_OBJECT

public:
    // Takes the current directory as both folders. The store must outlive the frame.
    explicit CMainFrame(SettingsStore& store, FrameOptions options = {}, QWidget* parent = nullptr);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Builds the window around view: menus, status bar, placement, folders, directory bar,
    // and writes the folders into the edits (which, for existing folders, posts 1008/1009).
    void Create(QWidget* view);
    // Shows the window the way the program was started.
    void ShowAtStart(StartShow how);

    // Where commands go: view, then this frame, then the application.
    CommandRouter& Router() { return m_router; }
    // Offers a command to the view, the frame and the application in turn. A folder still
    // being typed is taken first, so the command acts on the folder the edit shows.
    bool RouteCommand(int id);
    // Frame commands: Exit, Help and the two bars' show/hide.
    bool OnCommand(int id) override;

    // The end notice for StartEncodeWorker: posts ID_ENCODE_FINISHED to this window from
    // any thread; a notice that comes after the window is gone is dropped.
    EncodeNotify MakeEncodeNotify() const override;

    // The source and output folders as the frame holds them (file-system bytes).
    const std::string& WavFileDir() const override;
    const std::string& Mp3FileDir() const override;
    // The view's own choice of a folder: stored at once and shown in its edit when the
    // window next updates its controls.
    void SetWavFileDir(const std::string& dir) override;
    void SetMp3FileDir(const std::string& dir) override;
    // The directory bar's two check boxes, and the output edit enabled only without samedir.
    void ShowFolderSwitches(bool subdir, bool samedir) override;
    void TakeTypedFolders() override;
    void FolderListed(const std::string& folder) override;
    void SourceReplacedBy(const std::string& folder) override;
    void ShowListStatus(const QString& text) override;
    // Enables every menu item and bar button as the router says.
    void CommandStateChanged() override { UpdateCommandUI(); }
    bool OpenWithDesktop(const std::string& path) override;

    CDirBar* DirBar() const { return m_wndDirBar; }
    // The menu item or bar action of a command id (null when there is none).
    QAction* CommandAction(int id) const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct NoticeGate;

    void BuildMenuBar();
    void BuildStatusBar();
    void OnBarCommand(int id);
    void UpdateCommandUI();
    void OnExit();
    void OnShowHelp();
    void StopEncodingForClose();

    SettingsStore& m_store;
    FrameOptions m_options;
    CommandRouter m_router;
    std::shared_ptr<NoticeGate> m_noticeGate;
    // The two folders and their fields; gone before the bar, so that no late signal of an
    // edit reaches a half-gone frame.
    std::unique_ptr<FolderFields> m_folders;
    bool m_restoreToMaximized = false;

    CDirBar* m_wndDirBar = nullptr;
    QLabel* m_listStatus = nullptr;  // the status bar's message pane
};

}  // namespace qar
