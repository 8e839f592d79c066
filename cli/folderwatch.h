// Notices sound files (those the folder scan lists) that appear, change or move in below a folder:
// the kernel's file notifications (inotify) where they serve, a periodic look at the folders where
// they do not (network file systems, the system's watch limit reached).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qar {

struct WatchEvent {
    enum class Kind {
        Written,        // a WAV file was written to, closed, moved in or had its time changed
        Gone,           // a WAV file was removed or moved away, or a watched folder removed
        Folder,         // a folder appeared below a watched one (only when watching a tree)
        Overflow,       // the kernel dropped events: everything must be looked at again
        Moved,          // a watched folder itself was moved or renamed (path: where it was)
        Unmounted,      // the file system a watched folder was on was unmounted
        FolderChanged,  // a watched folder's own permissions or owner changed
    };
    Kind kind = Kind::Written;
    std::string path;
    // Written: a writer still has the file open (it was created or modified and not yet
    // closed). Files in polled folders never say so; their settle time has to do.
    bool open = false;
    // Written: its content was written, or it was moved in or linked here. Such a file is
    // another recording whatever its times say (mv, cp -p and rsync -a keep an older time).
    bool arrived = false;
};

struct FolderWatchOptions {
    bool subdirs = false;        // folders below the watched ones too, including later ones
    double pollSeconds = 30;     // how often folders without notifications are looked at
    std::size_t maxWatches = 0;  // 0: as many as the system allows; fewer to try the fallback
    bool anyInput = false;       // FLAC and AIFF files too, as the scan lists them with -ia
};

class FolderWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit FolderWatch(const FolderWatchOptions& options);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches folder (and, for a tree, every folder below it not yet watched). WAV files of
    // folders newly taken are added to wavFiles when it is given, so that files made before
    // the watch began are not missed. again: walk the folders below already watched ones
    // too (after events were lost, or a file system was mounted), so that every folder
    // there is watched.
    void Add(const std::string& folder, std::vector<std::string>* wavFiles = nullptr,
             bool again = false);

    // Lines saying which folders are looked at periodically and why, since the last call.
    std::vector<std::string> TakeNotices();

    // The descriptor to wait on for events; -1 when notifications could not be had at all.
    int Fd() const { return m_fd; }
    // Reads what the kernel has queued (call when Fd() is readable).
    std::vector<WatchEvent> ReadEvents();

    // When the polled folders are next due; Clock::time_point::max() when none is polled.
    Clock::time_point NextPoll() const;
    // Looks at the polled folders if they are due and reports what changed since last time.
    std::vector<WatchEvent> Poll(Clock::time_point now);

    // Every folder watched or polled.
    std::vector<std::string> Folders() const;

    std::size_t WatchedCount() const { return m_paths.size(); }
    std::size_t PolledCount() const { return m_polled.size(); }

private:
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        ino_t inode = 0;
        bool folder = false;
        bool operator==(const Stamp&) const = default;
    };
    using Listing = std::map<std::string, Stamp>;

    void AddOne(const std::string& folder, std::vector<std::string>* wavFiles,
                std::vector<std::string>& below, bool again,
                std::set<std::pair<dev_t, ino_t>>& walked);
    void Renamed(const std::string& from, const std::string& to);
    bool Watch(const std::string& folder, std::pair<dev_t, ino_t> id);
    void StartPolling(const std::string& folder, const std::string& why);
    Listing List(const std::string& folder) const;
    bool IsSound(const std::string& name) const;

    FolderWatchOptions m_options;
    int m_fd = -1;
    struct Watched {
        std::string path;
        std::pair<dev_t, ino_t> id;
    };
    std::map<int, Watched> m_paths;                     // watch descriptor -> folder
    std::set<int> m_unmounted;                          // watches whose file system went away
    std::pair<std::uint32_t, std::string> m_movedFrom;  // a folder's last move: cookie, path
    std::map<std::string, Listing> m_polled;            // polled folder -> what it held last time
    std::set<std::pair<dev_t, ino_t>> m_taken;          // folders watched or polled
    Clock::time_point m_nextPoll = Clock::time_point::max();
    std::vector<std::string> m_notices;
    std::string m_limitFirst;  // the first folder the watch limit kept out, and how many
    int m_limitCount = 0;
};

}  // namespace qar
