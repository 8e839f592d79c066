// The worker: the thread procedure of one lane of a run, taking jobs in list order until none
// is left, the run stops or a thread at a higher priority takes the lane over.
#include <algorithm>
#include <utility>

#include "engine/encoderun.h"
#include "engine/threadpriority.h"

namespace qar {

void ThreadExit::Mark() {
    {
        std::lock_guard lock(mutex);
        exited = true;
    }
    cv.notify_all();
}

bool ThreadExit::Exited() {
    std::lock_guard lock(mutex);
    return exited;
}

bool ThreadExit::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return cv.wait_until(lock, deadline, [this] { return exited; });
}

void EncodeRun::StopSessions() {
    std::vector<EncoderSession*> sessions;
    {
        std::lock_guard lock(mutex);
        for (const std::unique_ptr<Lane>& lane : lanes)
            sessions.push_back(lane->session.get());
    }
    // Outside the lock: a session's stop may wait for its own lock, which a step holds.
    for (EncoderSession* session : sessions) {
        if (session)
            session->stop();
    }
}

int ThreadsForJob(std::size_t job, std::size_t jobs, int cores, int threadsPerFile) {
    if (threadsPerFile > 0)
        return threadsPerFile;
    cores = std::max(1, cores);
    const int notBegun = std::max(1, static_cast<int>(jobs) - static_cast<int>(job));
    return std::clamp((cores + notBegun - 1) / notBegun, 1, cores);
}

namespace {

// Why a job gave no MP3 file, for the window or qar-cli to tell the user.
JobResult Failed(const EncoderSession& session) {
    JobResult r;
    r.state = JobState::Failed;
    r.error = session.error();
    r.failure = session.failure(r.sysError);
    return r;
}

// A finished job, with what its MP3 holds that the user would not take for granted: a WAV
// cut short, samples replaced by silence, a bitrate lowered, tags cut.
JobResult Done(const EncoderSession& session) {
    JobResult r;
    r.state = JobState::Done;
    if (session.shortInput(r.promisedFrames, r.encodedFrames, r.sampleRate))
        r.unwrittenSizes = r.promisedFrames == 0;
    long long replaced = 0;
    int asked = 0;
    int used = 0;
    if (session.notes(replaced, asked, used)) {
        r.replacedSamples = replaced;
        r.askedKbps = asked;
        if (used != asked)
            r.loweredKbps = used;
    }
    r.notes = session.tagNotes();
    return r;
}

// Waits until this thread owns the lane, then sets its priority. False when the run ended
// before the hand-over happened.
bool TakeOwnership(EncodeRun& run, Lane& lane, int serial) {
    std::unique_lock lock(run.mutex);
    run.changed.wait(lock, [&] { return lane.owner == serial || run.finished; });
    if (lane.owner != serial)
        return false;
    lane.tid = CurrentThreadId();
    lane.applied = run.wanted;
    // Under the lock, so a priority change cannot slip in between reading and applying.
    if (run.wanted != kInheritedPriority)
        ApplyThreadPriority(0, run.wanted, run.baseNice);
    return true;
}

bool HandOverIfAsked(EncodeRun& run, Lane& lane) {
    std::lock_guard lock(run.mutex);
    if (lane.handoverTo == 0)
        return false;
    lane.owner = lane.handoverTo;
    lane.handoverTo = 0;
    lane.tid = 0;
    run.changed.notify_all();
    return true;
}

struct TakenJob {
    EncodeJob job;
    EngineOptions options;
    int threads = 1;
};

bool TakeJob(EncodeRun& run, Lane& lane, TakenJob& taken) {
    std::lock_guard lock(run.mutex);
    if (run.abandoned || run.cursor >= run.jobs.size())
        return false;
    const std::size_t index = run.cursor++;
    // Checked after taking: an abort with jobs left drops one of them on each lane.
    if (run.stop) {
        run.results[index].state = JobState::Stopped;
        ++run.ended;
        return false;
    }
    run.results[index].state = JobState::Running;
    lane.job = static_cast<int>(index);
    taken.job = run.jobs[index];
    taken.options = run.options;
    taken.threads = ThreadsForJob(index, run.jobs.size(), run.filesAtOnce, run.threadsPerFile);
    return true;
}

void EndJob(EncodeRun& run, Lane& lane, JobResult result) {
    std::lock_guard lock(run.mutex);
    run.results[static_cast<std::size_t>(lane.job)] = std::move(result);
    ++run.ended;
    lane.job = -1;
}

// Shows the earliest job in list order still being encoded. Worked out and handed over under
// the status lock, so two lanes cannot hand the sink their answers in the wrong order.
void UpdateShown(EncodeRun& run, EngineLink& link) {
    std::lock_guard status(link.statusMutex);
    EncodeJob shown;
    {
        std::lock_guard lock(run.mutex);
        Lane* at = nullptr;
        for (const std::unique_ptr<Lane>& lane : run.lanes) {
            if (lane->job >= 0 && (!at || lane->job < at->job))
                at = lane.get();
        }
        // With nothing in flight the last file stays shown, with its last figures.
        if (!at || at->job == run.shownJob)
            return;
        run.shownJob = at->job;
        run.shownLane = at;
        shown = run.jobs[static_cast<std::size_t>(at->job)];
    }
    if (link.sink)
        link.sink(shown.source, shown.destination);
}

}  // namespace

// The lane's thread is done; the last lane ends the run and sends its notice.
void EndLane(EncodeRun& run, Lane& lane, EngineLink& link) {
    // Ending the run and sending its notice under one lock: no new run can begin in
    // between, and whoever handles the notice already finds the engine idle.
    std::lock_guard notice(link.noticeMutex);
    bool last = false;
    {
        std::lock_guard lock(run.mutex);
        lane.owner = 0;
        lane.tid = 0;
        lane.handoverTo = 0;
        last = --run.liveLanes == 0;
        if (last) {
            run.finished = true;
            run.active = false;
        }
    }
    run.changed.notify_all();
    if (last && !link.closed && link.currentNotice == run.noticeId && run.notify)
        run.notify(run.noticeId);
}

void WorkLane(std::shared_ptr<EncodeRun> runHold, std::shared_ptr<EngineLink> linkHold,
              std::shared_ptr<ThreadExit> exit, Lane* lanePtr, int serial) {
    EncodeRun& run = *runHold;
    EngineLink& link = *linkHold;
    Lane& lane = *lanePtr;
    if (TakeOwnership(run, lane, serial)) {
        EncoderSession& session = *lane.session;
        bool handedOver = false;
        for (;;) {
            if (HandOverIfAsked(run, lane)) {
                handedOver = true;
                break;
            }
            if (!lane.jobOpen) {
                TakenJob taken;
                if (!TakeJob(run, lane, taken))
                    break;
                const std::vector<std::string> args =
                    BuildEncodeArgs(taken.options, taken.job.source, taken.job.destination);
                UpdateShown(run, link);
                session.setThreads(taken.threads);
                // A job that fails to open is followed by the next one.
                lane.jobOpen = session.begin(args) == 0;
                if (!lane.jobOpen) {
                    EndJob(run, lane, Failed(session));
                    UpdateShown(run, link);
                }
                continue;
            }
            const int stepped = run.stop ? 0 : session.step();
            if (run.stop || stepped != 1) {
                const int ended = session.end();
                lane.jobOpen = false;
                JobResult result;
                // What a stop cut off is no failure: the user asked for it.
                if (!run.stop && (stepped < 0 || ended != 0))
                    result = Failed(session);
                else if (ended == 0)
                    result = Done(session);
                else
                    result.state = JobState::Stopped;
                EndJob(run, lane, std::move(result));
                UpdateShown(run, link);
            }
        }
        if (!handedOver)
            EndLane(run, lane, link);
    }
    exit->Mark();
}

}  // namespace qar
