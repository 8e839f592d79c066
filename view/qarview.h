// The file list view: the WAV files of the source folder, one row each, with their marks. It
// owns the encoding options and the folder switches (loaded when it is built, saved when it
// goes) and answers the commands that concern the list; each group of commands has its own
// source file (folders and drops, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include "command/commandtarget.h"
#include "core/filerow.h"
#include "core/scanworker.h"
#include "listview/listviewex.h"
#include "settings/encodeoptions.h"

namespace qar {

class FileListModel;
class SettingsStore;
class ViewHost;

// The row last drawn highlighted: the row the space key and the play commands act on. -1
// until a row was drawn so; a refresh does not reset it.
extern int g_currentRow;

class CQarView : public CListViewEx, public CommandTarget {
    Q_OBJECT

public:
    // Loads the options, the switches and cdbase from store and hands the priority index to
    // the engine. store and host must outlive the view; host may be null (no window around).
    CQarView(SettingsStore& store, ViewHost* host, QWidget* parent = nullptr);
    // Saves subdir, samedir, cdbase and the engine's current priority index.
    ~CQarView() override;
    CQarView(const CQarView&) = delete;
    CQarView& operator=(const CQarView&) = delete;

    // Once, after the window is built: shows the switches in the directory bar (the output
    // edit enabled only when MP3 files do not go beside the WAV files) and lists the folder.
    void OnInitialUpdate();

    // Lists and ticks what the program was opened with, as a drop of the same items would.
    void OpenPaths(const std::vector<std::string>& paths) { DropFiles(paths); }

    // Rebuilds every row from the window's two folders; all marks are lost. The list is
    // emptied at once and filled when the walk, on a thread of its own, is done
    // (listRefreshed); a refresh asked for meanwhile replaces the one under way.
    void RefreshList();
    // True from a refresh's request until its rows are in.
    bool IsScanning() const { return m_scanning || m_refreshAfterBox; }
    // Tests and benchmarks: a gate for the walks begun from now on (see ScanWorker::Gate).
    void SetScanGate(ScanWorker::Gate gate);

    bool OnCommand(int id) override;
    // Encode and Options wait while an encoding runs; every other command of the list can
    // always be given.
    bool OnUpdateCommand(int id, bool& enabled) const override;

    // The row paths of the current folders (the output folder follows the same-folder rule).
    std::string GetWavPath(const std::string& relativeName) const;
    std::string GetMp3Path(const std::string& relativeName);

    // The options as loaded (the Encode command hands them to the engine).
    const EncodeOptions& Options() const { return m_options; }
    int Subdir() const { return m_subdir; }
    int Samedir() const { return m_samedir; }
    // The folder listed by the last refresh, in the system's form, and the output folder.
    const std::string& SourceFolder() const { return m_wavFileDir; }
    const std::string& OutputFolder() const { return m_mp3FileDir; }
    // The rows in list order.
    const std::vector<FileRow>& Rows() const;
    FileListModel* Model() const { return m_model; }

signals:
    // A refresh has rebuilt the rows (they are in the list, its messages shown).
    void listRefreshed();
    // The marks of a file drop have been made (a second after the drop listed the folder).
    void dropMarked();

protected:
    void OnRowHighlighted(int row) const override;
    void OnColumnClick(int column) override;

    // Marking and keys (markcommands.cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Drops (foldercommands.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Marking and keys (markcommands.cpp).
    void ToggleMark(int row) override;
    void OnSpace();
    void OnSelectAll();
    void OnClear();
    void OnMark();
    void OnRefresh();
    void OnSortByName() { ClickHeader(kColName); }
    void OnSortBySize() { ClickHeader(kColWavSize); }

    // Encoding (encodecommand.cpp).
    void OnEncode();
    void OnEncodeFinished();
    void OnOptions();

    // Playlists and playback (playcommands.cpp).
    void OnPlayWav();
    void OnPlayMp3();
    void OnPlaylist();
    void OnPlaylistWithWav();
    void PlayFile(const std::string& path);
    void WritePlaylistAndPlay(bool withWav);

    // Folders and drops (foldercommands.cpp).
    void OnSourceDirEdited();
    void OnOutputDirEdited();
    void OnSelectWaveDir();
    void OnSelectMp3Dir();
    void OnSameDir();
    void OnSubDir();
    // paths: the bytes of each dropped item's path.
    void DropFiles(const std::vector<std::string>& paths);
    // A second after the list of the drop's refresh is in, marks the dropped names.
    void ScheduleDropMarks();
    void MarkDroppedNames(const std::vector<std::string>& names);

    // The row the space key and the play commands act on (g_currentRow), once what waits to
    // be drawn has been drawn; -1 when there is none in the list.
    int CurrentRow();
    // Puts a finished walk's rows in, when it is the newest refresh asked for.
    void ApplyScan(std::uint64_t id, ScanResult result);
    void FitColumns();
    void Warn(const QString& text);
    // The same-folder rule: once a command has made MP3 paths (pathsMade), the output folder
    // is the source folder until the next refresh.
    void KeepSameDirOutput(bool pathsMade);

    SettingsStore& m_store;
    ViewHost* m_host;
    FileListModel* m_model;

    EncodeOptions m_options;
    int m_subdir = 0;
    int m_samedir = 1;
    std::string m_cdbase;
    std::string m_wavFileDir;
    std::string m_mp3FileDir;
    // The folder the last refresh listed: listed again when a new one cannot be entered.
    std::string m_listedFolder;
    // Counts refreshes, so a drop's delayed marks land only on the list the drop made.
    unsigned m_refreshCount = 0;
    // Marked files the run left out, each with the reason, told at its end.
    QStringList m_notEncoded;
    // No worker could be started for the last Encode: its end says so.
    bool m_workerNotStarted = false;
    // The names a drop marks once the list of its refresh m_dropRefresh is in.
    std::vector<std::string> m_dropNames;
    unsigned m_dropRefresh = 0;

    std::unique_ptr<ScanWorker> m_scanWorker;
    std::uint64_t m_scanId = 0;  // the newest walk asked for
    bool m_scanning = false;
    // The row limit's box is open: a refresh asked for meanwhile waits until it is closed,
    // so that no refresh (and no box of its own) runs inside another's.
    bool m_inRowLimitBox = false;
    bool m_refreshAfterBox = false;
};

}  // namespace qar
