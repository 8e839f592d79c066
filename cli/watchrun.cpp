#include "cli/watchrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cli/batchencoder.h"
#include "cli/folderwatch.h"
#include "cli/mountwatch.h"
#include "cli/outputtext.h"
#include "cli/stopsignals.h"
#include "cli/wavcomplete.h"
#include "core/automark.h"
#include "core/encodeplan.h"
#include "core/folderscan.h"
#include "core/formatcheck.h"
#include "core/pathrules.h"
#include "core/sourcefolder.h"
#include "core/statusformat.h"
#include "settings/settingskeys.h"
#include "vadav/vadav.h"

namespace qar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// What a file looked like when last seen: a change of size or time means it is being
// written; another inode under the name is another file.
struct Stamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Stamp&) const = default;
};

bool StampOf(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = {std::uint64_t(st.st_size),
             std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_dev,
             st.st_ino};
    return true;
}

// Why a name the scan lists cannot be a sound file at all; empty when it is a regular file
// (or a link to one), or no longer there.
std::string NotAFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        return "a symbolic link to nothing (" + std::string(std::strerror(errno)) + ")";
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return "not a regular file: a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "not a regular file: a device";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    return "not a regular file";
}

// Whether some process holds the file open for writing: the kernel refuses a read lease
// then. False where that cannot be told (a file of another user, a network file system).
bool OpenForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool writing = false;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    else
        writing = errno == EAGAIN;
    ::close(fd);
    return writing;
}

// The system's reasons of failures that go away by themselves or by a user's hand elsewhere
// (space freed, the drive made writable, the output folder made or mounted).
constexpr int kPassingErrors[] = {ENOSPC, EDQUOT, EROFS, EACCES, EPERM};

bool FailureCanPass(const std::string& error) {
    for (int e : kPassingErrors) {
        if (error.find(std::strerror(e)) != std::string::npos)
            return true;
    }
    return error.find("cannot create the output folder") != std::string::npos ||
           error.find("cannot create a file in") != std::string::npos;
}

// What makes two failures the same reason: the system's reason where there is one (the rest
// of the text may name a temporary file, different each time).
std::string FailureKind(const std::string& error) {
    for (int e : kPassingErrors) {
        if (error.find(std::strerror(e)) != std::string::npos)
            return std::strerror(e);
    }
    return error;
}

Clock::duration ToDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The time a line is stamped with: the time of day on a terminal, where the day is plain;
// the date as well (ISO 8601, with the offset from UTC) in a log or a journal, which may
// span days.
std::string LineTime(bool withDate) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    if (!withDate) {
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        return text;
    }
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0100; ISO 8601's extended form wants +01:00.
    std::string s = text;
    if (s.size() >= 5)
        s.insert(s.size() - 2, ":");
    return s;
}

std::string FormatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind(kSeparator);
    return slash == 0 ? std::string(1, kSeparator) : path.substr(0, slash);
}

// A watch runs for days: it leaves the folder it was started in, so that it keeps no folder
// alive after its removal and no file system busy. Every path used from here on is a full
// one.
void LeaveFolder() {
    [[maybe_unused]] const int r = chdir("/");
}

class WatchRun {
public:
    WatchRun(const WatchSettings& settings, const EngineOptions& options)
        : m_settings(settings),
          m_options(options),
          m_context{settings.folder, settings.outDir.empty() ? settings.folder : settings.outDir,
                    settings.outDir.empty(), options.input == kInputAny},
          m_watch({settings.tree, settings.pollSeconds, 0, options.input == kInputAny}),
          m_settle(ToDuration(settings.settleSeconds)),
          m_grace(ToDuration(std::max(60.0, 12 * settings.settleSeconds))),
          m_datedOut(!isatty(STDOUT_FILENO)),
          m_datedErr(!isatty(STDERR_FILENO)) {}
    ~WatchRun() {
        StopAll();
        if (m_doneFd >= 0)
            ::close(m_doneFd);
        if (m_signalFd >= 0)
            ::close(m_signalFd);
    }
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    int Run();

private:
    struct Pending {
        Stamp stamp;
        bool stampKnown = false;
        bool open = false;   // a writer has it open: wait for it to close the file
        bool force = false;  // taken whatever the MP3's date (--all, or another recording)
        bool retry = false;  // tried again after a failure that can pass
        // Found by a look at its folder (at the start, after lost events, after a mount),
        // not by an event: whether its writer closed it is not known from the events.
        bool scanned = false;
        Clock::time_point changed;
        // A closed file whose header never came to agree with its length is taken as it is
        // once it has stayed unchanged for the grace time: not before this.
        Clock::time_point graceEnds;
    };
    struct Job {
        BatchJob job;
        Stamp stamp;
        bool retry = false;
    };
    // The last failure of a file, kept while the file stays.
    struct Failure {
        std::string error;
        bool canPass = false;
    };
    struct Running {
        std::unique_ptr<BatchEncoder> batch;
        std::string wav;
        Stamp stamp;  // the WAV file as it was when its encoding began
        bool retry = false;
    };

    void Say(const std::string& text);
    void Complain(const std::string& text);
    std::string RowName(const std::string& path) const;
    bool Wanted(const std::string& path, const Stamp& stamp, bool force);
    void Found(const std::string& path, bool force);
    void Handle(const std::vector<WatchEvent>& events);
    void Rescan(bool eventsLost);
    void Settle(Clock::time_point now);
    void StartJobs();
    void Reap();
    void Failed(const Running& run, const std::string& error);
    void StopAll();
    void NameNotAFile(const std::string& path);
    void RetryFailures(const std::string& folder);
    void MountsChanged();
    void SayUnmounted(const std::string& path);
    Clock::time_point NextDeadline() const;
    EncodePlan PlanArrival(const std::string& name) const;
    void NameSkipped(const RefusedRow& r);

    WatchSettings m_settings;
    EngineOptions m_options;
    PathContext m_context;
    FolderWatch m_watch;
    MountWatch m_mounts;
    Clock::duration m_settle;
    Clock::duration m_grace;
    bool m_datedOut = false;  // standard output is not a terminal: its lines carry the date
    bool m_datedErr = false;
    int m_signalFd = -1;
    int m_doneFd = -1;  // the encoding threads say here that a file has ended
    bool m_outputLost = false;
    bool m_folderGone = false;   // the watched folder was removed
    bool m_folderMoved = false;  // the watched folder was moved or renamed
    bool m_unmounted = false;    // the watched folder's file system was unmounted
    std::map<std::string, Pending> m_pending;
    std::deque<Job> m_queue;
    std::vector<Running> m_running;
    std::map<std::string, Stamp> m_encoded;  // the WAV as it was when its encoding began
    std::map<std::string, Stamp> m_refused;  // named as not encodable, as it was then
    std::set<std::string> m_unfinishedNamed;
    std::set<std::string> m_notAFileNamed;
    std::set<std::string> m_unmountSaid;      // said by one of the two ways an unmount is told
    std::map<std::string, Failure> m_failed;  // WAV -> its last failure
    Clock::time_point m_retryAt = Clock::time_point::max();
};

void WatchRun::Say(const std::string& text) {
    if (m_settings.quiet || m_outputLost)
        return;
    std::printf("%s %s\n", LineTime(m_datedOut).c_str(), text.c_str());
    // A journal or a pipe must see each line as it happens.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        m_outputLost = true;
}

void WatchRun::Complain(const std::string& text) {
    std::fprintf(stderr, "%s qar-cli: %s\n", LineTime(m_datedErr).c_str(), text.c_str());
    std::fflush(stderr);
}

std::string WatchRun::RowName(const std::string& path) const {
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size() + (folder.size() > 1 ? 1 : 0));
    return RelativeName(folder, m_context.source, name);
}

// Whether a whole, encodable file is to be encoded: its MP3 is missing or not newer (as in a
// normal run), --all asked for it, or it changed since this watch began encoding it (its MP3
// may be newer than the change yet made from the older content).
bool WatchRun::Wanted(const std::string& path, const Stamp& stamp, bool force) {
    if (force)
        return true;
    const auto encoded = m_encoded.find(path);
    if (encoded != m_encoded.end() && !(encoded->second == stamp))
        return true;
    // A file the encoder cannot take keeps the mark it is given: it is passed on, to be named.
    return AutoMarkFor(RowName(path), kMarkMarked, m_context) == kMarkMarked;
}

// A file found by a scan rather than by an event: its modification time says how long ago it
// was written, so a file finished before the watch began is taken at once.
void WatchRun::Found(const std::string& path, bool force) {
    if (m_pending.count(path))
        return;
    Stamp stamp;
    if (!StampOf(path, stamp)) {
        NameNotAFile(path);
        return;
    }
    if (!Wanted(path, stamp, force))
        return;
    const auto encoded = m_encoded.find(path);
    if (encoded != m_encoded.end() && encoded->second == stamp && !force)
        return;
    Pending& p = m_pending[path];
    p.stamp = stamp;
    p.stampKnown = true;
    p.force = force;
    p.scanned = true;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const std::int64_t ageNs =
        std::int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec - stamp.mtimeNs;
    const Clock::duration age = std::chrono::nanoseconds(std::clamp<std::int64_t>(
        ageNs, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(m_settle).count()));
    p.changed = Clock::now() - age;
}

void WatchRun::Handle(const std::vector<WatchEvent>& events) {
    const Clock::time_point now = Clock::now();
    bool rescan = false;
    for (const WatchEvent& e : events) {
        switch (e.kind) {
            case WatchEvent::Kind::Overflow:
                rescan = true;
                break;
            case WatchEvent::Kind::Gone:
                // What is known of a file ends with it, so a long watch does not pile up
                // the names of every file it ever saw.
                m_pending.erase(e.path);
                m_unfinishedNamed.erase(e.path);
                m_notAFileNamed.erase(e.path);
                m_encoded.erase(e.path);
                m_refused.erase(e.path);
                m_failed.erase(e.path);
                // An automounter removes the mount point after the unmount: the watch waits
                // for the next mount instead.
                if (e.path == m_settings.folder && !m_unmounted)
                    m_folderGone = true;
                break;
            case WatchEvent::Kind::Moved:
                // Files put into it afterwards would be named by a path that no longer
                // leads to them.
                if (e.path == m_settings.folder)
                    m_folderMoved = true;
                break;
            case WatchEvent::Kind::Unmounted:
                // Every watched folder on that file system ends so; the mount table names
                // the mount points below the folder.
                if (e.path == m_settings.folder)
                    SayUnmounted(e.path);
                // The folder underneath (the mount point) is watched until the next mount.
                m_watch.Add(e.path);
                break;
            case WatchEvent::Kind::FolderChanged:
                RetryFailures(e.path);
                break;
            case WatchEvent::Kind::Folder: {
                // Files may have been made in it before its watch began.
                std::vector<std::string> wavs;
                m_watch.Add(e.path, &wavs);
                for (const std::string& w : wavs)
                    Found(w, m_settings.all);
                RetryFailures(e.path);
                break;
            }
            case WatchEvent::Kind::Written: {
                Pending& p = m_pending[e.path];
                p.open = e.open;
                p.force = p.force || m_settings.all || e.arrived;
                p.changed = now;
                p.graceEnds = {};
                p.scanned = false;
                p.stampKnown = !e.open && StampOf(e.path, p.stamp);
                break;
            }
        }
    }
    if (rescan) {
        Say("the queue of file events overflowed: looking at every folder again");
        Rescan(true);
    }
    for (const std::string& notice : m_watch.TakeNotices())
        Complain(notice);
}

void WatchRun::Rescan(bool eventsLost) {
    // Whether files are still open is not known any more: their settle time and header
    // decide. Every folder of the tree is walked again, so that those made while events
    // were lost get their watches too.
    if (eventsLost) {
        for (auto& [path, p] : m_pending) {
            p.open = false;
            p.stampKnown = false;
            p.changed = Clock::now();
        }
    }
    m_watch.Add(m_settings.folder, nullptr, true);
    ScanResult scan =
        RefreshRows(m_settings.folder, m_settings.tree, kNoRowLimit, m_context.anyInput);
    LeaveFolder();
    for (const FileRow& row : scan.rows)
        Found(GetWavPath(m_context, row.name), false);
}

// A file system was mounted or unmounted at, above or below the watched folder: what is
// there now is watched and looked at, as at the start.
void WatchRun::MountsChanged() {
    const MountChange change = m_mounts.Read();
    if (change.mounted.empty() && change.unmounted.empty())
        return;
    for (const std::string& point : change.unmounted)
        SayUnmounted(point);
    if (!change.mounted.empty())
        m_unmountSaid.clear();
    for (const std::string& point : change.mounted)
        Say("mounted: " + EscapeText(point));
    struct stat st {};
    if (stat(m_settings.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;  // not there (yet): the next mount may bring it
    m_unmounted = false;
    Rescan(false);
    for (const std::string& notice : m_watch.TakeNotices())
        Complain(notice);
}

// An unmount is told both by the mount table and by the end of the watches on that file
// system, in either order (and a bind mount's only by the table): said once.
void WatchRun::SayUnmounted(const std::string& path) {
    if (m_unmountSaid.erase(path) > 0)
        return;
    m_unmountSaid.insert(path);
    if (path == m_settings.folder) {
        m_unmounted = true;
        Complain("unmounted: " + EscapeText(path) +
                 ": waiting for a file system to be mounted there again");
    } else {
        Say("unmounted: " + EscapeText(path));
    }
}

void WatchRun::NameNotAFile(const std::string& path) {
    const std::string why = NotAFile(path);
    if (!why.empty() && m_notAFileNamed.insert(path).second)
        Complain("cannot encode: " + EscapeText(path) + ": " + why);
}

// Tries again, at once, the files that failed for a reason that can pass and whose MP3
// goes into folder or below it (every such file when folder is empty).
void WatchRun::RetryFailures(const std::string& folder) {
    const Clock::time_point now = Clock::now();
    for (const auto& [wav, failure] : m_failed) {
        if (!failure.canPass)
            continue;
        const std::string mp3Folder = FolderOf(GetMp3Path(m_context, RowName(wav)));
        if (!folder.empty() && mp3Folder != folder &&
            mp3Folder.compare(0, folder.size() + 1, folder + "/") != 0)
            continue;
        // One that changed meanwhile is on its way already, as its events say (it may be
        // open for writing now).
        const bool busy = m_pending.count(wav) > 0 ||
                          std::any_of(m_queue.begin(), m_queue.end(),
                                      [&](const Job& q) { return q.job.wav == wav; }) ||
                          std::any_of(m_running.begin(), m_running.end(),
                                      [&](const Running& r) { return r.wav == wav; });
        if (busy)
            continue;
        Pending& p = m_pending[wav];
        p.force = true;
        p.retry = true;
        p.changed = now - m_settle;
        p.stampKnown = StampOf(wav, p.stamp);
    }
    // Each retry that fails again sets the next time.
    if (folder.empty())
        m_retryAt = Clock::time_point::max();
}

void WatchRun::Settle(Clock::time_point now) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::string& path = it->first;
        Pending& p = it->second;
        if (p.open || now < p.changed + m_settle || now < p.graceEnds) {
            ++it;
            continue;
        }
        Stamp stamp;
        if (!StampOf(path, stamp)) {
            NameNotAFile(path);
            it = m_pending.erase(it);
            continue;
        }
        if (!p.stampKnown || !(stamp == p.stamp)) {
            p.stamp = stamp;
            p.stampKnown = true;
            p.changed = now;
            p.graceEnds = {};
            ++it;
            continue;
        }
        // Quiet for the whole settle time and closed: whole when its header says so. One
        // whose header never comes to agree (its recorder crashed, or a program wrote it to
        // a pipe) is taken as it is once it has stayed so for the grace time, counted from
        // its last change, as a normal run takes it.
        if (CheckWavLength(path) == WavLength::Unfinished) {
            timespec wall{};
            clock_gettime(CLOCK_REALTIME, &wall);
            const auto age = std::chrono::nanoseconds(std::int64_t(wall.tv_sec) * 1000000000 +
                                                      wall.tv_nsec - stamp.mtimeNs);
            // One found by a look (at the start, say) that no one holds open for writing is
            // taken as a normal run takes it.
            if (age < m_grace && !(p.scanned && !OpenForWriting(path))) {
                if (m_unfinishedNamed.insert(path).second)
                    Say("waiting: " + EscapeText(path) +
                        ": the sizes in its header do not match its length yet (still being "
                        "written, or cut short); taken as it is if it stays unchanged for " +
                        FormatSeconds(std::chrono::duration<double>(m_grace).count()) + " s");
                p.graceEnds = now + std::chrono::duration_cast<Clock::duration>(
                                        m_grace - std::max(age, std::chrono::nanoseconds(0)));
                ++it;
                continue;
            }
        }
        const WavCheck check = CheckWavFile(path, m_context.anyInput);
        if (check != WavCheck::Ok) {
            const auto refused = m_refused.find(path);
            if (refused == m_refused.end() || !(refused->second == stamp)) {
                const char* why = WavCheckMessage(check);
                Complain("cannot encode: " + EscapeText(path) + ": " +
                         (why ? std::string(why) : UnreadableReason(path, m_context.anyInput)));
                m_refused[path] = stamp;
            }
            it = m_pending.erase(it);
            continue;
        }
        if (Wanted(path, stamp, p.force)) {
            const std::string name = RowName(path);
            // Two sources that give one MP3 file (a.wav and a.WAV) are planned as a batch
            // plans them: the first in the list's order owns it, the others are named.
            const EncodePlan plan = PlanArrival(name);
            const auto job = std::find_if(plan.jobs.begin(), plan.jobs.end(),
                                          [&](const PlannedJob& j) { return j.name == name; });
            for (const RefusedRow& r : plan.refused) {
                if (r.why == PlanRefusal::SameMp3 && (r.name == name || job != plan.jobs.end()))
                    NameSkipped(r);
            }
            if (job == plan.jobs.end()) {
                it = m_pending.erase(it);
                continue;
            }
            const std::string mp3 = job->mp3;
            m_queue.push_back(
                {{path, mp3, name, std::max<std::uint64_t>(stamp.size, 1)}, stamp, p.retry});
        }
        m_unfinishedNamed.erase(path);
        it = m_pending.erase(it);
    }
}

// The plan of a file that is whole and of the others that may give its MP3 file. Folders are
// asked afresh each time: a watch outlives the drives plugged in while it runs.
EncodePlan WatchRun::PlanArrival(const std::string& name) const {
    const std::vector<std::string> sources = SourcesLike(m_context, name);
    std::vector<PlanRow> rows;
    for (std::size_t i = 0; i < sources.size(); ++i)
        rows.push_back({sources[i], true, int(i)});
    CaseInsensitiveNames names;
    FolderCaseProbe probe;
    return PlanEncodeJobs(rows, m_context, names, probe);
}

// A file left out for another's MP3 file, named once while it stays as it is.
void WatchRun::NameSkipped(const RefusedRow& r) {
    Stamp stamp;
    if (!StampOf(r.wav, stamp))
        return;
    const auto refused = m_refused.find(r.wav);
    if (refused != m_refused.end() && refused->second == stamp)
        return;
    Complain("skipped: " + EscapeText(r.wav) + ": " + EscapeText(r.owner) +
             " is encoded into the same MP3 file " + EscapeText(r.mp3));
    m_refused[r.wav] = stamp;
}

void WatchRun::StartJobs() {
    const int jobs = std::max(1, m_settings.jobs);
    for (auto it = m_queue.begin(); it != m_queue.end() && int(m_running.size()) < jobs;) {
        // A file that changed while it was being encoded waits for that encoding to end.
        const bool busy = std::any_of(m_running.begin(), m_running.end(),
                                      [&](const Running& r) { return r.wav == it->job.wav; });
        if (busy) {
            ++it;
            continue;
        }
        // One batch a file, so each ends on its own; a file started while the others are
        // idle gets their cores, as the last files of a normal run do.
        const int idle = jobs - int(m_running.size());
        auto batch = std::make_unique<BatchEncoder>(std::vector<BatchJob>{it->job}, m_options, idle,
                                                    m_settings.threadsPerFile);
        const int fd = m_doneFd;
        batch->SetOnFinished([fd] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
        });
        m_encoded[it->job.wav] = it->stamp;
        if (!batch->Start()) {
            Complain("failed: " + EscapeText(it->job.wav) + ": out of memory");
        } else {
            m_running.push_back({std::move(batch), it->job.wav, it->stamp, it->retry});
        }
        it = m_queue.erase(it);
    }
}

void WatchRun::Reap() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_doneFd, &count, sizeof count);
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (!it->batch->WaitFinished(0)) {
            ++it;
            continue;
        }
        const BatchJob& j = it->batch->Jobs().front();
        const JobResult r = it->batch->Results().front();
        if (r.state == JobState::Done) {
            m_failed.erase(j.wav);
            Say("encoded " + EscapeText(j.wav) + " -> " + EscapeText(j.mp3));
            // Cut short after it was found whole: said even with -q, as a failure would be.
            if (r.promisedFrames > 0)
                Complain("warning: " + EscapeText(j.wav) + ": cut short: its header says " +
                         FormatSoundLength(r.promisedFrames, r.sampleRate) + ", it holds " +
                         FormatSoundLength(r.encodedFrames, r.sampleRate) + ", which was encoded");
            for (std::size_t at = 0, end; (end = r.notes.find('\n', at)) != std::string::npos;
                 at = end + 1)
                Complain("warning: " + EscapeText(j.wav) + ": " +
                         EscapeText(r.notes.substr(at, end - at)));
        } else if (r.state == JobState::Failed) {
            Failed(*it, r.error);
        }
        it = m_running.erase(it);
    }
}

void WatchRun::Failed(const Running& run, const std::string& error) {
    const BatchJob& j = run.batch->Jobs().front();
    // The file itself went away or changed under the encoder: the library's reason (a file
    // not found, or one that ended early) would blame the wrong thing.
    Stamp now;
    const bool there = StampOf(j.wav, now);
    struct stat st {};
    if (!there && lstat(j.wav.c_str(), &st) != 0) {
        Complain("failed: " + EscapeText(j.wav) +
                 ": it was removed while it was encoded (an MP3 file already there is kept)");
        m_failed.erase(j.wav);
        return;
    }
    if (!there || !(now == run.stamp)) {
        Complain("changed while it was encoded: " + EscapeText(j.wav) +
                 ": it is encoded again once it is whole (an MP3 file already there is kept "
                 "until then)");
        m_failed.erase(j.wav);
        // Its events normally have it waiting already; where none came (a polled folder),
        // a look at it settles it.
        const bool queued = std::any_of(m_queue.begin(), m_queue.end(),
                                        [&](const Job& q) { return q.job.wav == j.wav; });
        if (!queued && !m_pending.count(j.wav)) {
            Pending& p = m_pending[j.wav];
            p.force = true;
            p.changed = Clock::now();
        }
        return;
    }
    const bool canPass = FailureCanPass(error);
    Failure& last = m_failed[j.wav];
    // A retry that fails as before says nothing: the first failure said it is tried again.
    if (!(run.retry && FailureKind(last.error) == FailureKind(error))) {
        // The library's reason often names the file already.
        std::string line =
            error.find(j.wav) != std::string::npos || error.find(j.mp3) != std::string::npos
                ? "failed: " + EscapeText(error)
                : "failed: " + EscapeText(j.wav) + ": " + EscapeText(error);
        if (canPass)
            line += "; tried again every " + FormatSeconds(m_settings.pollSeconds) +
                    " s and when its output folder changes";
        Complain(line);
    }
    last = {error, canPass};
    if (canPass)
        m_retryAt = std::min(m_retryAt, Clock::now() + ToDuration(m_settings.pollSeconds));
}

void WatchRun::StopAll() {
    for (Running& r : m_running)
        r.batch->Stop();
    // Each batch joins its threads as it goes; the library removes the temporary files.
    m_running.clear();
}

Clock::time_point WatchRun::NextDeadline() const {
    Clock::time_point next = std::min(m_watch.NextPoll(), m_retryAt);
    for (const auto& [path, p] : m_pending) {
        if (!p.open)
            next = std::min(next, std::max(p.changed + m_settle, p.graceEnds));
    }
    return next;
}

int WatchRun::Run() {
    // The stop signals are read from a descriptor; every encoding thread inherits the mask.
    const sigset_t stopSignals = BlockStopSignals();
    m_signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    m_doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_signalFd < 0 || m_doneFd < 0) {
        Complain(std::string("cannot wait for signals: ") + std::strerror(errno));
        return kExitFailed;
    }

    // The watches go on before the first scan, so that nothing written meanwhile is missed;
    // so does the look at the mounts, so that none made meanwhile is missed either.
    m_mounts.Start(m_settings.folder);
    m_watch.Add(m_settings.folder);
    ScanResult scan =
        RefreshRows(m_settings.folder, m_settings.tree, kNoRowLimit, m_context.anyInput);
    LeaveFolder();
    if (scan.source != m_settings.folder) {
        Complain("cannot enter folder: " + EscapeText(m_settings.folder) +
                 (scan.sourceError != 0 ? ": " + FolderReason(scan.sourceError) : ""));
        return kExitUsage;
    }
    for (const UnreadableFolder& f : scan.unreadable)
        Complain("cannot read folder: " + EscapeText(f.path) + ": " +
                 FolderReason(f.error, f.pseudo));
    for (const std::string& notice : m_watch.TakeNotices())
        Complain(notice);
    // A watch killed while it encoded left its temporary file; a folder whose files are all
    // up to date may not be written into again for days, and each write would clear it.
    std::set<std::string> outFolders;
    for (const std::string& folder : m_watch.Folders())
        outFolders.insert(FolderOf(GetMp3Path(m_context, RowName(SubfolderPath(folder, "x.wav")))));
    for (const std::string& folder : outFolders)
        vadav_remove_leftovers(folder.c_str());
    for (const FileRow& row : scan.rows)
        Found(GetWavPath(m_context, row.name), m_settings.all);
    Say("watching " + EscapeText(m_settings.folder) +
        (m_settings.tree ? " and the folders below it" : "") +
        (m_context.anyInput ? ": a WAV, FLAC or AIFF file is taken " : ": a WAV file is taken ") +
        FormatSeconds(m_settings.settleSeconds) + " s after it was last written and closed, once " +
        (m_context.anyInput ? "a WAV or AIFF header agrees" : "its header agrees") +
        " with its length");

    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= m_retryAt)
            RetryFailures({});
        Settle(now);
        StartJobs();
        if (m_folderGone || m_folderMoved) {
            StopAll();
            Complain(
                (m_folderMoved ? "the folder was moved or renamed: " : "the folder is gone: ") +
                EscapeText(m_settings.folder));
            return kExitFailed;
        }
        if (m_outputLost) {
            StopAll();
            Complain("standard output is closed: stopping; unfinished MP3 files are removed");
            return kExitFailed;
        }
        int timeoutMs = -1;  // nothing to wait for but the next event: no CPU at all
        const Clock::time_point deadline = NextDeadline();
        if (deadline != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeoutMs = int(std::clamp<std::int64_t>(wait.count(), 0, 24 * 3600 * 1000));
        }
        // The mount table signals a change as an exceptional condition, never as input.
        pollfd fds[4] = {{m_signalFd, POLLIN, 0},
                         {m_doneFd, POLLIN, 0},
                         {m_mounts.Fd(), POLLPRI, 0},
                         {m_watch.Fd(), POLLIN, 0}};
        const int ready = ::poll(fds, m_watch.Fd() >= 0 ? 4 : 3, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            Complain(std::string("cannot wait for events: ") + std::strerror(errno));
            return kExitFailed;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                if (!m_running.empty())
                    Complain("stopping: the MP3 files being written are removed, old ones kept");
                StopAll();
                // SIGTERM is a service manager's ordinary stop, and so is SIGHUP (a closed
                // terminal, or a reload asked for): the next start reads the settings
                // afresh. Ctrl-C is an interruption.
                return int(info.ssi_signo) == SIGINT ? kExitInterrupted : kExitOk;
            }
        }
        if (fds[1].revents & POLLIN)
            Reap();
        // Events first: an unmount's events say which watches ended with it.
        if (m_watch.Fd() >= 0 && (fds[3].revents & POLLIN))
            Handle(m_watch.ReadEvents());
        if (fds[2].revents & (POLLPRI | POLLERR))
            MountsChanged();
        Handle(m_watch.Poll(Clock::now()));
    }
}

}  // namespace

int RunWatch(const WatchSettings& settings, const EngineOptions& options) {
    WatchRun run(settings, options);
    return run.Run();
}

}  // namespace qar
