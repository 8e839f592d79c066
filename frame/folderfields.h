// The directory bar's two folder fields and the folders behind them: what the program writes
// into a field is taken at once, what the user types once typing pauses (or at Enter, on
// leaving the field, or at the next command); a relative text names a place seen from the
// folder being listed; a name that is not valid UTF-8 keeps its own bytes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

class QLineEdit;
class QTimer;

namespace qar {

class CDirBar;

// A folder typed into an edit is taken over once typing has paused this long, so that "/" on
// the way to a folder does not set off a walk of the whole disk.
inline constexpr int kTypingPauseMs = 300;

class FolderFields : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Hands a taken folder's command (ID_WAV_DIR_EDIT or ID_MP3_DIR_EDIT) on at once.
        std::function<void(int)> route;
        // Where a folder the program wrote is posted, to be taken after the change under way.
        QObject* postTarget = nullptr;
        // Says in the status bar why a typed folder cannot be used.
        std::function<void(const QString&)> showStatus;
    };

    // Both folders start as folder, the one listed too.
    FolderFields(const std::string& folder, Hooks hooks, QObject* parent);
    ~FolderFields() override;
    FolderFields(const FolderFields&) = delete;
    FolderFields& operator=(const FolderFields&) = delete;

    // Watches the bar's two edits from now on. The folders are not written into them yet.
    void Attach(CDirBar* bar);

    const std::string& WavDir() const { return m_wav.dir; }
    const std::string& Mp3Dir() const { return m_mp3.dir; }
    // A stored folder replaces the current one; an empty text leaves it.
    void LoadStored(const std::string& wavDir, const std::string& mp3Dir);
    // Writes both folders into their edits, each taken as the program's own.
    void WriteBoth();

    // The view's own choice of a folder: kept at once, shown in its edit soon after.
    void SetWavDir(const std::string& dir);
    void SetMp3Dir(const std::string& dir);
    // Brings folders changed since they were last written into their edits.
    void UpdateEdits();

    void SetListedFolder(const std::string& folder) { m_listedFolder = folder; }
    // Takes a folder still being typed, as a pause in typing would.
    void TakeTyped();
    // The list shows folder in place of the source folder; see ViewHost::SourceReplacedBy.
    void SourceReplacedBy(const std::string& folder);
    // The same-place box was switched, whichever way: the output folder becomes the source.
    void SameDirSwitched();

private:
    // One field: its folder, whether the folder changed since it was written into the edit,
    // the bytes the program last put into the edit and the text that showed them, and the
    // pause in typing it waits for.
    struct Field {
        std::string dir;
        bool changed = false;
        QString shown;
        std::string bytes;
        QTimer* typing = nullptr;
    };
    // How a taken folder reaches the view: at once, or after the event under way.
    enum class Deliver { Now, Posted };

    Field& FieldOf(int id);
    QLineEdit* EditOf(int id) const;
    void OnEditChanged(int id);
    void TakeEditText(int id, Deliver deliver);
    void SetEditText(int id, const std::string& text);
    void ScheduleUpdate();

    Hooks m_hooks;
    CDirBar* m_bar = nullptr;
    Field m_wav;
    Field m_mp3;
    // The folder the list shows; a relative folder text is taken from there.
    std::string m_listedFolder;
    bool m_updatePending = false;
    bool m_writingEdit = false;  // the program, not the user, is changing a folder edit
};

}  // namespace qar
