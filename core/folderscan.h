// The scan of the source folder (and, on request, its whole tree) into file-list rows.
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/filerow.h"
#include "core/pseudofs.h"

namespace qar {

// The most rows the window's list takes.
inline constexpr int MaxFileRows = 3000;
// A row limit of none: every file is taken (a batch has no list to fill).
inline constexpr int kNoRowLimit = 0;
// Shown once when a scan stopped at MaxFileRows.
inline constexpr const char* kTooManyWaveFilesText = "Too many wave files:\nStop reading.";

// A folder whose files the scan could not list.
struct UnreadableFolder {
    std::string path;
    int error = 0;  // the errno of the attempt (EACCES, ENAMETOOLONG, ...)
    // The kernel's own file system (/proc, /sys, /dev): not read on purpose (error is
    // EOPNOTSUPP). Only a source folder of that kind is reported; below one it is passed by.
    bool pseudo = false;
};

struct ScanResult {
    std::string source;  // the folder that was listed, in the system's form
    // The folder asked for when it could not be entered (the previous one was listed
    // instead), and why; sourceError 0 when the folder asked for is the one listed.
    std::string requested;
    int sourceError = 0;
    std::vector<FileRow> rows;  // in scan order, all unmarked, row numbers 0 upward
    bool tooMany = false;       // the row limit was hit: show kTooManyWaveFilesText once
    // Folders left out because they could not be opened or listed (no permission, a path
    // longer than the system takes), in the order the walk met them.
    std::vector<UnreadableFolder> unreadable;
    // The walk was stopped before its end: the rows are a part only and must not be shown.
    bool cancelled = false;
};

// One walk over a folder or a tree, adding rows to its result. A walk never enters the same
// folder twice (symbolic links can make cycles) nor the kernel's own file systems; a folder
// it cannot read is left out and reported in ScanResult::unreadable. It reaches every file
// by its full path or relative to its open folder, never through the current directory, so
// it may run on any thread.
class FolderScan {
public:
    // maxRows: the most rows a walk adds (kNoRowLimit: no limit). stop, when given, is looked
    // at before every entry: once set, the walk ends there and its result is cancelled.
    // beforeEntry, when given, is called at the same points (a test holds the walk in it).
    explicit FolderScan(int maxRows = MaxFileRows, const std::atomic<bool>* stop = nullptr,
                        std::function<void()> beforeEntry = {})
        : m_maxRows(maxRows), m_stop(stop), m_beforeEntry(std::move(beforeEntry)) {}

    // With anyInput the walk lists "*.flac", "*.aif", "*.aiff", "*.aifc" and "*.w64" beside
    // "*.wav", and the Info cell tells any recording's real format ("96K 24bit stereo",
    // "48K 16bit 6ch").
    void SetAnyInput(bool anyInput) { m_anyInput = anyInput; }

    // Adds the rows of folder and of every folder below it: the folder's own files first,
    // then each subfolder's tree in name order. A call with folder == source starts a walk.
    void ScanTree(const std::string& folder, const std::string& source);

    // Adds one row per "*.wav" entry of folder (any case, folders too), numbered from
    // firstRow. Returns the number of rows added, or -1 when the row limit stopped it.
    int ScanFolder(const std::string& folder, const std::string& source, int firstRow);

    // Rows added so far by the current walk (the next row's number), -1 once the limit hit.
    int ScanRowTotal() const { return m_scanRowTotal; }

    // The rows and the limit flag; source is left to the caller.
    ScanResult& Result() { return m_result; }

private:
    struct Entry;
    struct Listing;
    bool ListFolder(const std::string& folder, bool isSource, Listing& listing);
    // False once the walk is to stop (the result is then marked cancelled).
    bool GoOn();
    int AddRows(const std::string& folder, const std::string& source, const Listing& listing,
                int firstRow);

    int m_maxRows;
    bool m_anyInput = false;
    const std::atomic<bool>* m_stop;
    std::function<void()> m_beforeEntry;
    PseudoFsCheck m_pseudo;
    ScanResult m_result;
    int m_scanRowTotal = 0;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

// Lists source (with subdir, its whole tree) into rows, at most maxRows of them; stop,
// beforeEntry and anyInput as for FolderScan.
ScanResult ScanSource(const std::string& source, bool subdir, int maxRows = MaxFileRows,
                      const std::atomic<bool>* stop = nullptr,
                      std::function<void()> beforeEntry = {}, bool anyInput = false);

}  // namespace qar
