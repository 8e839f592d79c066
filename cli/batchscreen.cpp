#include "cli/batchscreen.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/errorline.h"
#include "cli/exitstatus.h"
#include "cli/outputtext.h"
#include "cli/progressline.h"
#include "cli/stopsignals.h"

namespace qar {

namespace {

constexpr int kRefreshMs = 200;
const int kBatchDoneSignal = SIGUSR1;

int TerminalWidth() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// The failure of one job, naming the WAV file once: the library's reason often names it
// already.
std::string FailureText(const BatchJob& job, const std::string& reason) {
    if (reason.find(job.wav) != std::string::npos || reason.find(job.mp3) != std::string::npos)
        return "failed: " + EscapeText(reason);
    return "failed: " + EscapeText(job.wav) + ": " + EscapeText(reason);
}

}  // namespace

int RunBatch(std::vector<BatchJob> jobs, const EngineOptions& options, int filesAtOnce,
             int threadsPerFile, bool quiet) {
    // Ctrl-C and SIGTERM are taken by this thread alone, in its wait loop; the encoding
    // threads inherit the blocked mask.
    sigset_t stopSignals = BlockStopSignals();

    BatchEncoder batch(std::move(jobs), options, filesAtOnce, threadsPerFile);
    // The end of the batch wakes the wait below at once instead of at the next tick.
    sigaddset(&stopSignals, kBatchDoneSignal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const pthread_t waiter = pthread_self();
    batch.SetOnFinished([waiter] { pthread_kill(waiter, kBatchDoneSignal); });
    if (!batch.Start()) {
        CliError("out of memory");
        return kExitFailed;
    }
    const bool tty = !quiet && isatty(STDOUT_FILENO);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<bool> reported(batch.Jobs().size(), false);
    bool interrupted = false;
    bool outputLost = false;  // standard output went away (a closed pipe): stop as for Ctrl-C
    auto reportEnded = [&](bool final) {
        const std::vector<JobResult> results = batch.Results();
        for (size_t i = 0; i < results.size(); ++i) {
            if (reported[i])
                continue;
            const JobResult& r = results[i];
            const BatchJob& j = batch.Jobs()[i];
            if (r.state == JobState::Done) {
                if (!quiet && !tty && !outputLost)
                    std::printf("encoded %s -> %s\n", EscapeText(j.wav).c_str(),
                                EscapeText(j.mp3).c_str());
                // What the MP3 holds differs from what the recording was meant to hold:
                // said even with -q, as a failure would be.
                for (const std::string& line : ResultWarnings(j, r)) {
                    if (tty)
                        std::printf("\r\033[K");
                    CliError("warning: " + line);
                }
                for (const std::string& line : ResultNotes(j, r)) {
                    if (quiet || outputLost)
                        break;
                    if (tty)
                        std::printf("\r\033[K");
                    std::printf("note: %s\n", line.c_str());
                }
                // Tags the MP3 could not carry whole: said even with -q, as above.
                for (std::size_t at = 0, end; (end = r.notes.find('\n', at)) != std::string::npos;
                     at = end + 1) {
                    if (tty)
                        std::printf("\r\033[K");
                    CliError("warning: " + EscapeText(j.wav) + ": " +
                             EscapeText(r.notes.substr(at, end - at)));
                }
            } else if (r.state == JobState::Failed) {
                if (tty)
                    std::printf("\r\033[K");
                CliError(FailureText(j, r.error));
            } else if (!(final && r.state == JobState::Stopped)) {
                continue;
            }
            reported[i] = true;
        }
        std::fflush(stdout);
    };
    for (;;) {
        const bool finished = batch.WaitFinished(0);
        if (!finished) {
            timespec wait{0, kRefreshMs * 1000000L};
            const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
            if (sig > 0 && sig != kBatchDoneSignal && !interrupted) {
                interrupted = true;
                batch.Stop();
                if (tty)
                    std::printf("\r\033[K");
                CliError("stopping: unfinished MP3 files are removed, finished ones kept");
            }
        }
        reportEnded(finished);
        if (!outputLost && std::ferror(stdout)) {
            outputLost = true;
            batch.Stop();
            CliError("standard output is closed: stopping; unfinished MP3 files are removed");
        }
        if (tty && !outputLost) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("\r\033[K%s",
                        FormatProgressLine(batch.Progress(), elapsed, TerminalWidth() - 1).c_str());
            std::fflush(stdout);
        }
        if (finished)
            break;
    }
    if (tty && !outputLost)
        std::printf("\n");
    const BatchProgress p = batch.Progress();
    if (!quiet && !outputLost) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%d of %d files encoded in %s\n", p.done, p.total,
                    FormatClock(elapsed).c_str());
    }
    if (interrupted)
        return kExitInterrupted;
    return p.done == p.total && !outputLost ? kExitOk : kExitFailed;
}

}  // namespace qar
