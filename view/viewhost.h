// What the file list needs from the window around it: the two folder texts the window owns
// and keeps, and the directory bar's switches. The main frame implements it; the view never
// sees the frame's own classes.
#pragma once

#include <string>

#include <QString>

#include "engine/engine.h"

namespace qar {

class ViewHost {
public:
    virtual ~ViewHost() = default;

    // The source and output folders as the window holds them (file-system bytes).
    virtual const std::string& WavFileDir() const = 0;
    virtual const std::string& Mp3FileDir() const = 0;
    // The view's own choice of a folder: kept at once and shown in its edit when the window
    // next brings its controls up to date.
    virtual void SetWavFileDir(const std::string& dir) = 0;
    virtual void SetMp3FileDir(const std::string& dir) = 0;

    // Takes a folder text typed into an edit and not yet taken, as a pause in typing would:
    // whatever the user does next acts on the folder the edit shows.
    virtual void TakeTypedFolders() = 0;
    // The folder a refresh listed: a relative folder text typed later names a place seen
    // from it.
    virtual void FolderListed(const std::string& folder) = 0;
    // The source folder could not be used and folder was listed in its place: unless the
    // user typed the folder, the window's source folder becomes that one and its edit shows
    // it, without a rescan of its own.
    virtual void SourceReplacedBy(const std::string& folder) = 0;
    // Says in the status bar what the list is doing, or what went wrong with its folders;
    // "" brings back the idle message.
    virtual void ShowListStatus(const QString& text) = 0;

    // Shows the two folder switches in the directory bar; the output folder can be typed only
    // while MP3 files do not go beside the WAV files.
    virtual void ShowFolderSwitches(bool subdir, bool samedir) = 0;

    // The end notice for StartEncodeWorker: reaches the window from any thread, or is dropped
    // once the window is gone.
    virtual EncodeNotify MakeEncodeNotify() const = 0;
    // Something that decides whether a command can be given has changed (an encoding started
    // or ended): menus and buttons are brought up to date.
    virtual void CommandStateChanged() = 0;

    // Hands a file to the desktop's default application for its type; false when there is
    // none or the desktop could not be asked.
    virtual bool OpenWithDesktop(const std::string& path) = 0;
};

}  // namespace qar
