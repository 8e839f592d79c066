/*
 * Runs a queue of encode jobs on worker threads, several files at once, and answers the window's
 * questions about the run in progress. The engine holds the current EncodeRun and the EngineLink
 * by shared_ptr and hands both to every WorkLane thread, so a worker it gives up on keeps what it
 * touches alive. Start makes the lanes' sessions from the factory, marks the run active and
 * launches one thread per lane; EndLane retires lanes, and the last one finishes the run.
 * ClearQueue, and Start after an abandoned run, swap in a fresh EncodeRun that older threads
 * cannot reach. Wherever both locks are held, m_mutex is taken before the run's mutex.
 */
#include "engine/encodeengine.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "engine/encoderun.h"
#include "engine/threadpriority.h"

namespace qar {

// hardware_concurrency returns 0 when the count is unknown; the max turns that into 1, so the
// result is at least 1.
int FilesAtOnceForCores() {
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

namespace {

// Any count that is not positive means one file per core, so files = 0 or files = -2 both give
// FilesAtOnceForCores().
int FilesOrCores(int files) {
    return files > 0 ? files : FilesAtOnceForCores();
}

}  // namespace

// m_baseNice is read on the constructing thread, and the priority levels count from it.
EncodeEngine::EncodeEngine(EncoderFactory factory, std::chrono::milliseconds stopWait,
                           int filesAtOnce)
    : m_factory(std::move(factory)),
      m_stopWait(stopWait),
      m_run(std::make_shared<EncodeRun>()),
      m_link(std::make_shared<EngineLink>()),
      m_filesAtOnce(FilesOrCores(filesAtOnce)),
      m_baseNice(CurrentThreadNice()) {}

EncodeEngine::~EncodeEngine() {
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    {
        // The link is marked closed under the notice lock, before the run is stopped.
        std::lock_guard lock(m_link->noticeMutex);
        m_link->closed = true;
    }
    // The sink is swapped under the status lock, so once this returns no worker is still inside
    // the old receiver.
    SetFilesSink(nullptr);
    // A run still going is ended cleanly rather than cut off with the process, so no
    // half-written file is left behind.
    run->stop = true;
    run->StopSessions();
    // One deadline serves every thread, so the whole wait is bounded by m_stopWait rather than by
    // m_stopWait per thread.
    const auto deadline = std::chrono::steady_clock::now() + m_stopWait;
    for (WorkerThread& w : m_threads) {
        if (w.exit->WaitUntil(deadline))
            w.thread.join();
        else
            w.thread.detach();  // it holds everything it touches
    }
}

std::shared_ptr<EncodeRun> EncodeEngine::CurrentRun() const {
    std::lock_guard lock(m_mutex);
    return m_run;
}

void EncodeEngine::SetFactory(EncoderFactory factory) {
    std::lock_guard lock(m_mutex);
    m_factory = std::move(factory);
}

void EncodeEngine::SetOptions(const EngineOptions& options) {
    std::lock_guard lock(m_mutex);
    m_options = options;
}

void EncodeEngine::SetInput(int input) {
    std::lock_guard lock(m_mutex);
    m_options.input = input;
}

void EncodeEngine::SetFilesAtOnce(int files, int threadsPerFile) {
    std::lock_guard lock(m_mutex);
    m_filesAtOnce = FilesOrCores(files);
    m_threadsPerFile = std::max(0, threadsPerFile);
}

void EncodeEngine::ClearQueue() {
    std::lock_guard lock(m_mutex);
    bool live = false;
    {
        std::lock_guard runLock(m_run->mutex);
        // A run whose workers have all ended needs no stop request; only a live one is asked to
        // stop.
        live = !m_run->finished;
        // A worker still on the old queue takes nothing more from it.
        m_run->abandoned = true;
        m_run->active = false;
    }
    if (live) {
        m_run->stop = true;
        m_run->StopSessions();
    }
    {
        std::lock_guard notice(m_link->noticeMutex);
        // The new notice id belongs to no run, so an end notice from the old run no longer matches
        // and is not sent.
        m_link->currentNotice = ++m_nextNoticeId;
    }
    m_run = std::make_shared<EncodeRun>();
}

void EncodeEngine::AddJob(const char* source, const char* destination) {
    if (!source || !destination)
        return;
    // The paths are copied into strings before any lock is taken.
    EncodeJob job{source, destination};
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    m_run->jobs.push_back(std::move(job));
    // A default result is added with each job, so results[i] always belongs to jobs[i].
    m_run->results.emplace_back();
}

void EncodeEngine::GetCounts(int* taken, int* total) const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    // Files finished, and the one shown while any is encoded: with several at once the count
    // tells how far the run has come, not how many files were begun.
    const std::size_t inFlight = m_run->cursor - m_run->ended;
    if (taken)
        *taken = static_cast<int>(m_run->ended + (inFlight > 0 ? 1 : 0));
    if (total)
        *total = static_cast<int>(m_run->jobs.size());
}

std::vector<JobResult> EncodeEngine::Results() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    return m_run->results;
}

std::vector<RunningJob> EncodeEngine::Running() const {
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    std::vector<std::pair<int, EncoderSession*>> lanes;
    {
        // Only lanes holding a job are collected; their sessions are queried after the run lock is
        // released. The pointers stay valid because lanes live as long as the run, which this
        // function holds.
        std::lock_guard runLock(run->mutex);
        for (const std::unique_ptr<Lane>& lane : run->lanes) {
            if (lane->job >= 0)
                lanes.emplace_back(lane->job, lane->session.get());
        }
    }
    std::vector<RunningJob> running;
    for (const auto& [job, session] : lanes) {
        vadav_status st{};
        session->status(st);
        // A session that reports it is not running counts as 0 percent.
        running.push_back(RunningJob{job, st.running ? st.percent : 0});
    }
    return running;
}

std::vector<EncodeFailure> EncodeEngine::Failures() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    std::vector<EncodeFailure> failures;
    for (std::size_t i = 0; i < m_run->results.size(); ++i) {
        const JobResult& r = m_run->results[i];
        // Results and jobs share indexes, so each failure takes its paths from jobs[i].
        if (r.state == JobState::Failed) {
            failures.push_back(EncodeFailure{m_run->jobs[i].source, r.error,
                                             m_run->jobs[i].destination, r.failure, r.sysError});
        }
    }
    return failures;
}

std::vector<EncodeShortInput> EncodeEngine::ShortInputs() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    std::vector<EncodeShortInput> cut;
    for (std::size_t i = 0; i < m_run->results.size(); ++i) {
        const JobResult& r = m_run->results[i];
        if (r.state == JobState::Done && (r.promisedFrames > 0 || r.unwrittenSizes)) {
            cut.push_back(EncodeShortInput{m_run->jobs[i].source, r.promisedFrames, r.encodedFrames,
                                           r.sampleRate});
        }
    }
    return cut;
}

std::vector<EncodeNote> EncodeEngine::Notes() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    std::vector<EncodeNote> notes;
    for (std::size_t i = 0; i < m_run->results.size(); ++i) {
        const JobResult& r = m_run->results[i];
        if (r.state == JobState::Done && (r.replacedSamples > 0 || r.loweredKbps > 0)) {
            notes.push_back(EncodeNote{m_run->jobs[i].source, r.replacedSamples, r.askedKbps,
                                       r.loweredKbps > 0 ? r.loweredKbps : r.askedKbps});
        }
    }
    return notes;
}

int EncodeEngine::Start(EncodeNotify notify) {
    std::unique_lock lock(m_mutex);
    ReapThreads();
    std::size_t left = 0;
    {
        const std::shared_ptr<EncodeRun> old = m_run;
        std::lock_guard runLock(old->mutex);
        // An active run is left untouched, and the caller gets 1.
        if (old->active)
            return 1;
        if (!old->finished) {
            // A worker an earlier stop gave up on still holds this run: carry the queue over
            // to a fresh run out of its reach.
            auto fresh = std::make_shared<EncodeRun>();
            fresh->jobs = old->jobs;
            fresh->results = old->results;
            fresh->cursor = old->cursor;
            // Taken jobs count as ended, so they are neither taken again nor counted as in flight:
            // with cursor 4 and ended 2, the fresh run has ended 4 and takes job 4 next.
            fresh->ended = old->cursor;
            m_run = std::move(fresh);
        }
        left = m_run->jobs.size() - m_run->cursor;
    }
    EncodeRun& run = *m_run;
    // One lane per file encoded at once, never more than there are files left; an empty
    // queue still gets one, which ends the run at once.
    const std::size_t wantLanes =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(m_filesAtOnce), left));
    std::vector<std::unique_ptr<Lane>> made;
    {
        std::size_t have = 0;
        {
            std::lock_guard runLock(run.mutex);
            have = run.lanes.size();
        }
        // Lanes kept from an earlier Start are reused, and only the missing ones get new sessions.
        // Sessions are made outside the run lock. An empty factory, or one that returns null,
        // stops the loop, which can leave fewer lanes than wanted.
        for (; have + made.size() < wantLanes && m_factory;) {
            std::unique_ptr<EncoderSession> session = m_factory();
            if (!session)
                break;
            made.push_back(std::make_unique<Lane>());
            made.back()->session = std::move(session);
        }
    }
    // The run id is taken under m_mutex, then stored in both the link and the run under the notice
    // lock.
    const std::uint64_t runId = ++m_nextNoticeId;
    {
        std::lock_guard notice(m_link->noticeMutex);
        m_link->currentNotice = run.noticeId = runId;
        run.notify = notify;
    }
    std::vector<std::pair<Lane*, int>> launch;
    {
        std::lock_guard runLock(run.mutex);
        for (std::unique_ptr<Lane>& lane : made)
            run.lanes.push_back(std::move(lane));
        run.options = m_options;
        run.active = true;
        run.finished = false;
        run.abandoned = false;
        run.wanted = m_priority;
        run.baseNice = m_baseNice;
        run.filesAtOnce = m_filesAtOnce;
        run.threadsPerFile = m_threadsPerFile;
        run.stop = false;
        // When the factory fell short, only the lanes that exist are launched; with none, launch
        // stays empty and the run ends below.
        const std::size_t lanes = std::min(wantLanes, run.lanes.size());
        for (std::size_t i = 0; i < lanes; ++i) {
            Lane& lane = *run.lanes[i];
            // Each launch gets a fresh serial as the lane's owner, which the worker is started
            // with.
            lane.owner = ++m_nextSerial;
            lane.handoverTo = 0;
            lane.tid = 0;
            lane.applied = m_priority;
            lane.job = -1;
            lane.jobOpen = false;
            launch.emplace_back(&lane, lane.owner);
        }
        // Counted before any thread starts, so none can end the run while others are due.
        run.liveLanes = static_cast<int>(launch.size());
    }
    std::vector<Lane*> failed;
    for (const auto& [lane, serial] : launch) {
        // The thread gets m_run itself, the same run that `run` refers to, so its shared_ptr keeps
        // the run alive.
        if (!LaunchThread(m_run, lane, serial))
            failed.push_back(lane);
    }
    if (!launch.empty() && failed.size() < launch.size()) {
        // The lanes that got no thread end now; the run goes on with the others.
        for (Lane* lane : failed)
            EndLane(run, *lane, *m_link);
        return 0;
    }

    // No worker: end the run at once, so whoever waits for its end is not left waiting.
    {
        std::lock_guard runLock(run.mutex);
        run.active = false;
        run.finished = true;
        run.liveLanes = 0;
        for (const std::unique_ptr<Lane>& lane : run.lanes)
            lane->owner = 0;
    }
    run.changed.notify_all();
    // m_mutex is released before the notice, so a receiver that calls back into the engine does
    // not block on it.
    lock.unlock();
    if (notify)
        notify(runId);
    return -1;
}

void EncodeEngine::RequestStop() {
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    // The flag first: once a session gives up its block, its worker must already see it, or
    // it would open the next job.
    run->stop = true;
    run->StopSessions();
}

bool EncodeEngine::StopRequested() const {
    return CurrentRun()->stop;
}

void EncodeEngine::Stop() {
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    run->stop = true;
    run->StopSessions();
    std::unique_lock runLock(run->mutex);
    // On timeout the run is marked abandoned and inactive, so its workers take no new job and
    // Start may go on; since finished is still false, the next Start moves the queue to a fresh
    // run.
    if (!run->changed.wait_for(runLock, m_stopWait, [&] { return run->finished; })) {
        run->abandoned = true;
        run->active = false;
    }
}

bool EncodeEngine::WaitFinished(std::chrono::milliseconds wait) const {
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    std::unique_lock runLock(run->mutex);
    // A fresh EncodeRun starts with finished true, so this returns at once when no run was
    // started.
    return run->changed.wait_for(runLock, wait, [&] { return run->finished; });
}

std::uint64_t EncodeEngine::CurrentRunId() const {
    std::lock_guard notice(m_link->noticeMutex);
    return m_link->currentNotice;
}

bool EncodeEngine::IsRunning() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    return m_run->active;
}

void EncodeEngine::SetPriority(int index) {
    std::lock_guard lock(m_mutex);
    m_priority = index;
    EncodeRun& run = *m_run;
    std::lock_guard runLock(run.mutex);
    // wanted is stored even when no run is active, so threads that start later apply it
    // themselves.
    run.wanted = index;
    // Running workers are not moved back to the inherited level.
    if (!run.active || index == kInheritedPriority)
        return;
    for (const std::unique_ptr<Lane>& lanePtr : run.lanes) {
        Lane& lane = *lanePtr;
        // A thread that has yet to start (or to take over) applies `wanted` itself; a lane
        // that has ended needs nothing.
        if (lane.owner == 0 || lane.tid == 0 || lane.handoverTo != 0)
            continue;
        // When the new index ranks at or above the applied one, the running thread is changed in
        // place. A lane at the inherited level always goes through a handover.
        if (lane.applied != kInheritedPriority &&
            PriorityRank(index, m_baseNice) >= PriorityRank(lane.applied, m_baseNice)) {
            ApplyThreadPriority(lane.tid, index, m_baseNice);
            lane.applied = index;
            continue;
        }
        // Linux does not let an ordinary user raise a thread's priority again. A thread
        // started here inherits this thread's level, the base, so the lane moves to it and it
        // lowers itself to exactly the level wanted.
        const int serial = ++m_nextSerial;
        lane.handoverTo = serial;
        // If no thread could be started, the handover is withdrawn and the lane stays at its old
        // level.
        if (!LaunchThread(m_run, &lane, serial))
            lane.handoverTo = 0;
    }
}

int EncodeEngine::GetPriority() const {
    std::lock_guard lock(m_mutex);
    return m_priority;
}

int EncodeEngine::GetStatus(vadav_status* status) const {
    if (!status)
        return 0;
    const std::shared_ptr<EncodeRun> run = CurrentRun();
    EncoderSession* session = nullptr;
    {
        std::lock_guard runLock(run->mutex);
        // The status comes from the lane that last showed a file, else from the first lane.
        if (run->shownLane)
            session = run->shownLane->session.get();
        else if (!run->lanes.empty())
            session = run->lanes.front()->session.get();
    }
    if (!session) {
        *status = vadav_status{};
        return 0;
    }
    return session->status(*status);
}

int EncodeEngine::Stereo() const {
    std::lock_guard lock(m_mutex);
    return m_options.stereo;
}

int EncodeEngine::QuickMode() const {
    std::lock_guard lock(m_mutex);
    return m_options.quickmode;
}

bool EncodeEngine::HasJobs() const {
    std::lock_guard lock(m_mutex);
    std::lock_guard runLock(m_run->mutex);
    return !m_run->jobs.empty();
}

void EncodeEngine::SetFilesSink(EncodeFilesSink sink) {
    std::lock_guard lock(m_link->statusMutex);
    m_link->sink = std::move(sink);
}

void EncodeEngine::ShowFiles(const std::string& source, const std::string& destination) {
    m_link->ShowFiles(source, destination);
}

bool EncodeEngine::LaunchThread(const std::shared_ptr<EncodeRun>& run, Lane* lane, int serial) {
    auto exit = std::make_shared<ThreadExit>();
    try {
        // The slot is reserved before the thread exists, so the push_back cannot throw with a
        // joinable std::thread in hand; destroying that thread would terminate the process.
        m_threads.reserve(m_threads.size() + 1);
        std::thread thread(WorkLane, run, m_link, exit, lane, serial);
        m_threads.push_back(WorkerThread{std::move(thread), std::move(exit)});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void EncodeEngine::ReapThreads() {
    // Only threads that have marked their exit are joined, which keeps m_threads from growing over
    // many runs. This is called from Start with m_mutex held.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->exit->Exited()) {
            it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace qar
