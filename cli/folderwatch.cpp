#include "cli/folderwatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/pathrules.h"

namespace qar {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO |
                                        IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_ATTRIB |
                                        IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// File systems whose changes may be made by another machine, which the local kernel never
// hears of: NFS, SMB/CIFS (both dialects), AFS, Coda, 9p, Ceph, FUSE (sshfs and the like).
constexpr long kNetworkFileSystems[] = {0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x5346414F,
                                        0x73757245, 0x01021997, 0x00C36400, 0x65735546};

bool OnNetworkFileSystem(const std::string& folder) {
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0)
        return false;
    for (long type : kNetworkFileSystems) {
        if (static_cast<long>(fs.f_type) == type)
            return true;
    }
    return false;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

}  // namespace

FolderWatch::FolderWatch(const FolderWatchOptions& options) : m_options(options) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_notices.push_back(std::string("file notifications cannot be had (") +
                            std::strerror(errno) + "): every folder is looked at every " +
                            Seconds(m_options.pollSeconds) + " s");
    }
}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> FolderWatch::TakeNotices() {
    if (m_limitCount > 0) {
        std::string line =
            "the system's limit of file watches is reached "
            "(fs.inotify.max_user_watches): ";
        line += m_limitCount == 1
                    ? m_limitFirst
                    : std::to_string(m_limitCount) + " folders, the first " + m_limitFirst + ",";
        line += " looked at every " + Seconds(m_options.pollSeconds) + " s instead";
        m_notices.push_back(line);
        m_limitCount = 0;
    }
    return std::exchange(m_notices, {});
}

bool FolderWatch::Watch(const std::string& folder, std::pair<dev_t, ino_t> id) {
    if (m_fd < 0) {
        StartPolling(folder, {});
        return false;
    }
    if (OnNetworkFileSystem(folder)) {
        StartPolling(folder,
                     "is on a network file system, whose changes made elsewhere "
                     "send no notice");
        return false;
    }
    if (m_options.maxWatches > 0 && m_paths.size() >= m_options.maxWatches) {
        errno = ENOSPC;
    } else {
        const int wd = inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
        if (wd >= 0) {
            m_paths[wd] = {folder, id};
            return true;
        }
    }
    if (errno == ENOSPC) {
        if (m_limitCount++ == 0)
            m_limitFirst = folder;
        StartPolling(folder, {});
    } else {
        StartPolling(folder, std::string("cannot be watched (") + std::strerror(errno) + ")");
    }
    return false;
}

void FolderWatch::StartPolling(const std::string& folder, const std::string& why) {
    if (!why.empty()) {
        m_notices.push_back(folder + " " + why + ": looked at every " +
                            Seconds(m_options.pollSeconds) + " s instead");
    }
    m_polled[folder] = List(folder);
    if (m_nextPoll == Clock::time_point::max()) {
        m_nextPoll = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(m_options.pollSeconds));
    }
}

bool FolderWatch::IsSound(const std::string& name) const {
    return IsListedSoundName(name, m_options.anyInput);
}

FolderWatch::Listing FolderWatch::List(const std::string& folder) const {
    Listing listing;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return listing;
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0)
            continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !IsSound(d->d_name))
            continue;
        listing[d->d_name] = {std::uint64_t(st.st_size),
                              std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              st.st_ino, isFolder};
    }
    closedir(dir);
    return listing;
}

void FolderWatch::Add(const std::string& folder, std::vector<std::string>* wavFiles, bool again) {
    // A tree is walked without recursion: a deep one must not exhaust the stack.
    std::vector<std::string> todo{folder};
    std::set<std::pair<dev_t, ino_t>> walked;
    while (!todo.empty()) {
        const std::string next = std::move(todo.back());
        todo.pop_back();
        AddOne(next, wavFiles, todo, again, walked);
    }
}

// Every folder watched at or below from now has its path below to: the kernel keeps the
// watches of a moved folder and of everything in it, and the events name only the last part.
void FolderWatch::Renamed(const std::string& from, const std::string& to) {
    const std::string prefix = from == "/" ? from : from + "/";
    for (auto& [wd, w] : m_paths) {
        if (w.path == from)
            w.path = to;
        else if (w.path.compare(0, prefix.size(), prefix) == 0)
            w.path = SubfolderPath(to, w.path.substr(prefix.size()));
    }
    std::map<std::string, Listing> polled;
    for (auto& [path, listing] : m_polled) {
        if (path == from)
            polled[to] = std::move(listing);
        else if (path.compare(0, prefix.size(), prefix) == 0)
            polled[SubfolderPath(to, path.substr(prefix.size()))] = std::move(listing);
        else
            polled[path] = std::move(listing);
    }
    m_polled = std::move(polled);
}

void FolderWatch::AddOne(const std::string& folder, std::vector<std::string>* wavFiles,
                         std::vector<std::string>& below, bool again,
                         std::set<std::pair<dev_t, ino_t>>& walked) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // A folder reached twice (through a link, or again after a rescan) keeps its one watch;
    // a moved one is watched again under its new path, which the kernel gives the same
    // descriptor.
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (!walked.insert(id).second)
        return;  // a cycle of links, or a second way into the same folder
    const bool known = !m_taken.insert(id).second;
    if (known && !m_polled.count(folder) && m_fd >= 0) {
        const int wd = inotify_add_watch(m_fd, folder.c_str(), kFolderEvents | IN_MASK_ADD);
        if (wd >= 0) {
            const auto old = m_paths.find(wd);
            struct stat oldSt {};
            // Moved (not merely reached again through a link): the old path no longer names
            // it, and the folders below it follow.
            if (old != m_paths.end() && old->second.path != folder &&
                !(stat(old->second.path.c_str(), &oldSt) == 0 && oldSt.st_dev == id.first &&
                  oldSt.st_ino == id.second))
                Renamed(old->second.path, folder);
            m_paths[wd] = {folder, id};
        }
    }
    if (!known)
        Watch(folder, id);
    if (!m_options.subdirs && !wavFiles)
        return;
    const bool walkBelow = !known || again;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        const std::string path = SubfolderPath(folder, d->d_name);
        bool isFolder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat est {};
            isFolder = stat(path.c_str(), &est) == 0 && S_ISDIR(est.st_mode);
        }
        if (isFolder) {
            if (m_options.subdirs && walkBelow)
                below.push_back(path);
        } else if (wavFiles && !known && IsSound(d->d_name)) {
            wavFiles->push_back(path);
        }
    }
    closedir(dir);
}

std::vector<WatchEvent> FolderWatch::ReadEvents() {
    std::vector<WatchEvent> events;
    if (m_fd < 0)
        return events;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                events.push_back({WatchEvent::Kind::Overflow, {}});
                continue;
            }
            if (e->mask & IN_UNMOUNT) {
                // The kernel ends the watch next (IN_IGNORED): that is an unmount, not a
                // removal.
                m_unmounted.insert(e->wd);
                continue;
            }
            if (e->mask & IN_IGNORED) {
                // The folder is gone: a new one that gets its inode must be walked afresh.
                const bool unmounted = m_unmounted.erase(e->wd) > 0;
                const auto gone = m_paths.find(e->wd);
                if (gone != m_paths.end()) {
                    events.push_back(
                        {unmounted ? WatchEvent::Kind::Unmounted : WatchEvent::Kind::Gone,
                         gone->second.path});
                    m_taken.erase(gone->second.id);
                    m_paths.erase(gone);
                }
                continue;
            }
            const auto folder = m_paths.find(e->wd);
            if (folder == m_paths.end())
                continue;
            if (e->len == 0) {
                // An event of the watched folder itself.
                if (e->mask & IN_MOVE_SELF)
                    events.push_back({WatchEvent::Kind::Moved, folder->second.path});
                else if (e->mask & IN_ATTRIB)
                    events.push_back({WatchEvent::Kind::FolderChanged, folder->second.path});
                continue;
            }
            const std::string name = e->name;
            const std::string path = SubfolderPath(folder->second.path, name);
            if (e->mask & IN_ISDIR) {
                // A folder renamed in place: the events after this one in the same read
                // already come from watches below it, so their paths must follow now.
                if (e->mask & IN_MOVED_FROM)
                    m_movedFrom = {e->cookie, path};
                if ((e->mask & IN_MOVED_TO) && !m_movedFrom.second.empty() &&
                    m_movedFrom.first == e->cookie) {
                    Renamed(m_movedFrom.second, path);
                    m_movedFrom = {};
                }
                if (m_options.subdirs && (e->mask & (IN_CREATE | IN_MOVED_TO)))
                    events.push_back({WatchEvent::Kind::Folder, path});
                continue;
            }
            if (!IsSound(name))
                continue;
            if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                events.push_back({WatchEvent::Kind::Gone, path});
            } else if (e->mask & IN_CREATE) {
                // A file made by a writer is open until its close event. A hard or symbolic
                // link, a FIFO or a device gets no such event: it is there as it is.
                struct stat st {};
                const bool made =
                    lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
                events.push_back({WatchEvent::Kind::Written, path, made, true});
            } else if (e->mask & IN_MODIFY) {
                events.push_back({WatchEvent::Kind::Written, path, true, true});
            } else {
                // Closed after writing, or moved in: another recording. A change of its
                // times or permissions alone leaves the choice to the times.
                const bool arrived = (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
                events.push_back({WatchEvent::Kind::Written, path, false, arrived});
            }
        }
    }
    // A folder moved out of the tree: its watches (and those below it) would go on naming
    // files by paths that now lead elsewhere. Should its arrival come in a later read after
    // all, it is a new folder then and is walked afresh.
    if (!m_movedFrom.second.empty()) {
        const std::string& from = m_movedFrom.second;
        for (auto& [wd, w] : m_paths) {
            if (w.path == from || w.path.compare(0, from.size() + 1, from + "/") == 0) {
                inotify_rm_watch(m_fd, wd);
                m_taken.erase(w.id);
            }
        }
        m_movedFrom = {};
    }
    return events;
}

std::vector<std::string> FolderWatch::Folders() const {
    std::set<std::string> folders;
    for (const auto& [wd, w] : m_paths)
        folders.insert(w.path);
    for (const auto& [path, listing] : m_polled)
        folders.insert(path);
    return {folders.begin(), folders.end()};
}

FolderWatch::Clock::time_point FolderWatch::NextPoll() const {
    return m_polled.empty() ? Clock::time_point::max() : m_nextPoll;
}

std::vector<WatchEvent> FolderWatch::Poll(Clock::time_point now) {
    std::vector<WatchEvent> events;
    if (m_polled.empty() || now < m_nextPoll)
        return events;
    for (auto& [folder, before] : m_polled) {
        Listing after = List(folder);
        for (const auto& [name, stamp] : after) {
            const auto old = before.find(name);
            if (old != before.end() && old->second == stamp)
                continue;
            const std::string path = SubfolderPath(folder, name);
            // New here, or another file under the name: another recording.
            if (!stamp.folder)
                events.push_back({WatchEvent::Kind::Written, path, false,
                                  old == before.end() || old->second.inode != stamp.inode});
            else if (m_options.subdirs && old == before.end())
                events.push_back({WatchEvent::Kind::Folder, path});
        }
        for (const auto& [name, stamp] : before) {
            if (!stamp.folder && !after.count(name))
                events.push_back({WatchEvent::Kind::Gone, SubfolderPath(folder, name)});
        }
        before = std::move(after);
    }
    m_nextPoll = now + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(m_options.pollSeconds));
    return events;
}

}  // namespace qar
