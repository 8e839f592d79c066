#include "cli/watchrun.h"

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
#include "cli/outputtext.h"
#include "cli/stopsignals.h"
#include "cli/wavcomplete.h"
#include "engine/statusformat.h"
#include "settings/settingskeys.h"
#include "view/automark.h"
#include "view/encodeplan.h"
#include "view/folderscan.h"
#include "view/formatcheck.h"
#include "view/pathrules.h"

namespace qar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// What a file looked like when last seen: a change of either means it is being written.
struct Stamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

bool StampOf(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = {std::uint64_t(st.st_size),
             std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

Clock::duration ToDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string TimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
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
          m_settle(ToDuration(settings.settleSeconds)) {}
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
        bool force = false;  // taken whatever the MP3's date (--all)
        Clock::time_point changed;
    };
    struct Job {
        BatchJob job;
        Stamp stamp;
    };
    struct Running {
        std::unique_ptr<BatchEncoder> batch;
        std::string wav;
    };

    void Say(const std::string& text);
    void Complain(const std::string& text);
    std::string RowName(const std::string& path) const;
    bool Wanted(const std::string& path, const Stamp& stamp, bool force);
    void Found(const std::string& path, bool force);
    void Handle(const std::vector<WatchEvent>& events);
    void Rescan();
    void Settle(Clock::time_point now);
    void StartJobs();
    void Reap();
    void StopAll();
    Clock::time_point NextDeadline() const;
    EncodePlan PlanArrival(const std::string& name) const;
    void NameSkipped(const RefusedRow& r);

    WatchSettings m_settings;
    EngineOptions m_options;
    PathContext m_context;
    FolderWatch m_watch;
    Clock::duration m_settle;
    int m_signalFd = -1;
    int m_doneFd = -1;  // the encoding threads say here that a file has ended
    bool m_outputLost = false;
    bool m_folderGone = false;  // the watched folder was removed (or its file system unmounted)
    std::map<std::string, Pending> m_pending;
    std::deque<Job> m_queue;
    std::vector<Running> m_running;
    std::map<std::string, Stamp> m_encoded;  // the WAV as it was when its encoding began
    std::map<std::string, Stamp> m_refused;  // named as not encodable, as it was then
    std::set<std::string> m_unfinishedNamed;
};

void WatchRun::Say(const std::string& text) {
    if (m_settings.quiet || m_outputLost)
        return;
    std::printf("%s %s\n", TimeOfDay().c_str(), text.c_str());
    // A journal or a pipe must see each line as it happens.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        m_outputLost = true;
}

void WatchRun::Complain(const std::string& text) {
    std::fprintf(stderr, "%s qar-cli: %s\n", TimeOfDay().c_str(), text.c_str());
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
    if (!StampOf(path, stamp) || !Wanted(path, stamp, force))
        return;
    const auto encoded = m_encoded.find(path);
    if (encoded != m_encoded.end() && encoded->second == stamp && !force)
        return;
    Pending& p = m_pending[path];
    p.stamp = stamp;
    p.stampKnown = true;
    p.force = force;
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
                m_encoded.erase(e.path);
                m_refused.erase(e.path);
                if (e.path == m_settings.folder)
                    m_folderGone = true;
                break;
            case WatchEvent::Kind::Folder: {
                // Files may have been made in it before its watch began.
                std::vector<std::string> wavs;
                m_watch.Add(e.path, &wavs);
                for (const std::string& w : wavs)
                    Found(w, m_settings.all);
                break;
            }
            case WatchEvent::Kind::Written: {
                Pending& p = m_pending[e.path];
                p.open = e.open;
                p.force = m_settings.all;
                p.changed = now;
                p.stampKnown = !e.open && StampOf(e.path, p.stamp);
                break;
            }
        }
    }
    if (rescan) {
        Say("the queue of file events overflowed: looking at every folder again");
        Rescan();
    }
    for (const std::string& notice : m_watch.TakeNotices())
        Complain(notice);
}

void WatchRun::Rescan() {
    // Whether files are still open is not known any more: their settle time and header
    // decide. New folders get their watches.
    for (auto& [path, p] : m_pending) {
        p.open = false;
        p.stampKnown = false;
        p.changed = Clock::now();
    }
    m_watch.Add(m_settings.folder);
    ScanResult scan =
        RefreshRows(m_settings.folder, m_settings.tree, kNoRowLimit, m_context.anyInput);
    LeaveFolder();
    for (const FileRow& row : scan.rows)
        Found(GetWavPath(m_context, row.name), false);
}

void WatchRun::Settle(Clock::time_point now) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::string& path = it->first;
        Pending& p = it->second;
        if (p.open || now < p.changed + m_settle) {
            ++it;
            continue;
        }
        Stamp stamp;
        if (!StampOf(path, stamp)) {
            it = m_pending.erase(it);
            continue;
        }
        if (!p.stampKnown || !(stamp == p.stamp)) {
            p.stamp = stamp;
            p.stampKnown = true;
            p.changed = now;
            ++it;
            continue;
        }
        // Quiet for the whole settle time and closed: whole when its header says so.
        if (CheckWavLength(path) == WavLength::Unfinished) {
            if (m_unfinishedNamed.insert(path).second)
                Say("waiting: " + EscapeText(path) +
                    ": the sizes in its header do not match its length yet (still being written, "
                    "or "
                    "cut short)");
            it = m_pending.erase(it);
            continue;
        }
        const WavCheck check = CheckWavFile(path, m_context.anyInput);
        if (check != WavCheck::Ok) {
            const auto refused = m_refused.find(path);
            if (refused == m_refused.end() || !(refused->second == stamp)) {
                const char* why = WavCheckMessage(check);
                Complain("cannot encode: " + EscapeText(path) + ": " +
                         (why ? why : "cannot read the WAV header"));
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
            m_queue.push_back({{path, mp3, name, std::max<std::uint64_t>(stamp.size, 1)}, stamp});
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
            m_running.push_back({std::move(batch), it->job.wav});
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
            // The library's reason often names the file already.
            if (r.error.find(j.wav) != std::string::npos ||
                r.error.find(j.mp3) != std::string::npos)
                Complain("failed: " + EscapeText(r.error));
            else
                Complain("failed: " + EscapeText(j.wav) + ": " + EscapeText(r.error));
        }
        it = m_running.erase(it);
    }
}

void WatchRun::StopAll() {
    for (Running& r : m_running)
        r.batch->Stop();
    // Each batch joins its threads as it goes; the library removes the temporary files.
    m_running.clear();
}

Clock::time_point WatchRun::NextDeadline() const {
    Clock::time_point next = m_watch.NextPoll();
    for (const auto& [path, p] : m_pending) {
        if (!p.open)
            next = std::min(next, p.changed + m_settle);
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

    // The watches go on before the first scan, so that nothing written meanwhile is missed.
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
        Settle(now);
        StartJobs();
        if (m_folderGone) {
            StopAll();
            Complain("the folder is gone: " + EscapeText(m_settings.folder));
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
        pollfd fds[3] = {{m_signalFd, POLLIN, 0}, {m_doneFd, POLLIN, 0}, {m_watch.Fd(), POLLIN, 0}};
        const int ready = ::poll(fds, m_watch.Fd() >= 0 ? 3 : 2, timeoutMs);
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
                // SIGTERM is a service manager's ordinary stop; Ctrl-C is an interruption.
                return int(info.ssi_signo) == SIGTERM ? kExitOk : kExitInterrupted;
            }
        }
        if (fds[1].revents & POLLIN)
            Reap();
        if (m_watch.Fd() >= 0 && (fds[2].revents & POLLIN))
            Handle(m_watch.ReadEvents());
        Handle(m_watch.Poll(Clock::now()));
    }
}

}  // namespace

int RunWatch(const WatchSettings& settings, const EngineOptions& options) {
    WatchRun run(settings, options);
    return run.Run();
}

}  // namespace qar
