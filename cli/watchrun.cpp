#include "cli/watchrun.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/exitstatus.h"
#include "cli/outputtext.h"
#include "cli/stopsignals.h"
#include "cli/watchlines.h"
#include "cli/watchstate.h"
#include "core/folderscan.h"
#include "core/sourcefolder.h"
#include "settings/settingskeys.h"
#include "vadav/vadav.h"

namespace qar {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind(kSeparator);
    return slash == 0 ? std::string(1, kSeparator) : path.substr(0, slash);
}

void LeaveFolder() {
    [[maybe_unused]] const int r = chdir("/");
}

WatchRun::WatchRun(const WatchSettings& settings, const EngineOptions& options)
    : m_settings(settings),
      m_options(options),
      m_context{.source = settings.folder,
                .output = settings.outDir.empty() ? settings.folder : settings.outDir,
                .samedir = settings.outDir.empty(),
                .anyInput = options.input == kInputAny},
      m_watch({.subdirs = settings.subdirs,
               .pollSeconds = settings.pollSeconds,
               .anyInput = options.input == kInputAny}),
      m_policy(m_clock, settings.settleSeconds, settings.pollSeconds),
      m_datedOut(!isatty(STDOUT_FILENO)),
      m_datedErr(!isatty(STDERR_FILENO)) {}

WatchRun::~WatchRun() {
    StopAll();
    if (m_doneFd >= 0)
        ::close(m_doneFd);
    if (m_signalFd >= 0)
        ::close(m_signalFd);
}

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

void WatchRun::Handle(const std::vector<WatchEvent>& events) {
    bool rescan = false;
    for (const WatchEvent& e : events) {
        switch (e.kind) {
            case WatchEvent::Kind::Overflow:
                rescan = true;
                break;
            case WatchEvent::Kind::Gone:
                // What is known of a file ends with it, so a long watch does not pile up
                // the names of every file it ever saw.
                m_policy.Forget(e.path);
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
                m_policy.Written(e.path, e.open, m_settings.all || e.arrived);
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
    if (eventsLost)
        m_policy.EventsLost();
    m_watch.Add(m_settings.folder, nullptr, true);
    ScanResult scan =
        RefreshRows(m_settings.folder, m_settings.subdirs, kNoRowLimit, m_context.anyInput);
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

WatchClock::TimePoint WatchRun::NextDeadline() const {
    return std::min(m_watch.NextPoll(), m_policy.NextDeadline());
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
        RefreshRows(m_settings.folder, m_settings.subdirs, kNoRowLimit, m_context.anyInput);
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
        (m_settings.subdirs ? " and the folders below it" : "") +
        (m_context.anyInput ? ": a WAV, FLAC or AIFF file is taken " : ": a WAV file is taken ") +
        FormatSeconds(m_settings.settleSeconds) + " s after it was last written and closed, once " +
        (m_context.anyInput ? "a WAV or AIFF header agrees" : "its header agrees") +
        " with its length");

    for (;;) {
        if (m_policy.RetryDue())
            RetryFailures({});
        Settle();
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
        const WatchClock::TimePoint deadline = NextDeadline();
        if (deadline != WatchClock::TimePoint::max()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - m_clock.Now());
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
        Handle(m_watch.Poll(m_clock.Now()));
    }
}

int RunWatch(const WatchSettings& settings, const EngineOptions& options) {
    WatchRun run(settings, options);
    return run.Run();
}

}  // namespace qar
