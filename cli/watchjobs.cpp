// The encodings under way: one batch a file, their ends, their failures and the retries of
// those that can pass.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "cli/outputtext.h"
#include "cli/passingfailure.h"
#include "cli/watchlines.h"
#include "cli/watchstate.h"
#include "core/statusformat.h"

namespace qar {

// Tries again, at once, the files that failed for a reason that can pass and whose MP3
// goes into folder or below it (every such file when folder is empty).
void WatchRun::RetryFailures(const std::string& folder) {
    for (const auto& [wav, failure] : m_failed) {
        if (!failure.canPass)
            continue;
        const std::string mp3Folder = FolderOf(GetMp3Path(m_context, RowName(wav)));
        if (!folder.empty() && mp3Folder != folder &&
            mp3Folder.compare(0, folder.size() + 1, folder + "/") != 0)
            continue;
        // One that changed meanwhile is on its way already, as its events say (it may be
        // open for writing now).
        const bool busy = m_policy.Waits(wav) ||
                          std::any_of(m_queue.begin(), m_queue.end(),
                                      [&](const Job& q) { return q.job.wav == wav; }) ||
                          std::any_of(m_running.begin(), m_running.end(),
                                      [&](const Running& r) { return r.wav == wav; });
        if (busy)
            continue;
        m_policy.Retry(wav);
    }
    // Each retry that fails again sets the next time.
    if (folder.empty())
        m_policy.Retried();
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
        if (!queued && !m_policy.Waits(j.wav))
            m_policy.Again(j.wav);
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
        m_policy.RetryLater();
}

void WatchRun::StopAll() {
    for (Running& r : m_running)
        r.batch->Stop();
    // Each batch joins its threads as it goes; the library removes the temporary files.
    m_running.clear();
}

}  // namespace qar
