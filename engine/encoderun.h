// What one run of the engine shares between the engine object and its worker threads. Only
// the engine's own files include this.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/encodeargs.h"
#include "engine/encodersession.h"
#include "engine/engine.h"
#include "engine/jobresult.h"

namespace qar {

struct EncodeJob {
    std::string source;
    std::string destination;
};

// What the engine shares with every thread it starts. It lives as long as the longest of
// them, so a worker the engine gave up on never reaches into a destroyed engine.
struct EngineLink {
    // The status lock: the workers hand the shown job's paths to the sink under it, and
    // whoever clears the sink under it knows no call is still running.
    std::mutex statusMutex;
    EncodeFilesSink sink;

    // Only the latest run may send an end notice: a late one from an abandoned run would
    // close the new run's status dialog.
    std::mutex noticeMutex;
    std::uint64_t currentNotice = 0;
    bool closed = false;  // the engine is gone

    // Hands the paths to the sink, if one is registered, under the status lock.
    void ShowFiles(const std::string& source, const std::string& destination) {
        std::lock_guard lock(statusMutex);
        if (sink)
            sink(source, destination);
    }
};

// Lets the engine wait a bounded time for a thread before joining it.
struct ThreadExit {
    std::mutex mutex;
    std::condition_variable cv;
    bool exited = false;

    void Mark();
    bool Exited();
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);
};

// One of the files a run encodes at once: its own encoder session and the thread working it.
// One thread at a time holds a lane (`owner`); only that thread touches the session's
// begin/step/end and `jobOpen`. A thread asked to hand over does so at the next block
// boundary; the receiving thread takes over mid-file.
struct Lane {
    // Set by Start before any thread of the lane runs; lives as long as the run.
    std::unique_ptr<EncoderSession> session;

    // Guarded by the run's mutex.
    int owner = 0;       // serial of the thread that works the lane, 0 once it has ended
    int handoverTo = 0;  // serial of a thread waiting to take over, 0 when none
    int tid = 0;         // kernel id of the owner once it runs, else 0
    int applied = 0;     // priority index the owner runs at
    int job = -1;        // the job taken and not yet ended, -1 when none

    // The owner's alone.
    bool jobOpen = false;
};

// One run: its queue, option copy, lanes and results. Threads hold it by shared_ptr, so a
// fresh queue is a fresh run that no older thread can reach.
struct EncodeRun {
    std::mutex mutex;
    std::condition_variable changed;

    // Guarded by mutex.
    std::vector<EncodeJob> jobs;
    std::vector<JobResult> results;  // one per job, in list order
    std::size_t cursor = 0;          // next job to take; also the number taken
    std::size_t ended = 0;           // jobs taken that have ended, dropped ones included
    // The lanes; Lane objects never move, so a thread may keep a pointer to its own.
    std::vector<std::unique_ptr<Lane>> lanes;
    int liveLanes = 0;          // lanes whose thread has not ended yet
    int shownJob = -1;          // the job last handed to the files sink
    Lane* shownLane = nullptr;  // the lane that encoded it: the status comes from its session
    bool active = false;        // counts as running for the engine
    bool finished = true;       // no thread works the run any more
    bool abandoned = false;     // the engine let go of it: take no further job
    int wanted = 0;             // priority index asked for
    int baseNice = 0;           // the engine's base level, which the indexes count from
    int filesAtOnce = 1;        // lanes, and the cores the last files share
    int threadsPerFile = 0;     // 0: share the cores as the end of the run nears
    EngineOptions options;

    // Written by Start under the link's notice lock, read there by the ending thread.
    EncodeNotify notify;
    std::uint64_t noticeId = 0;

    std::atomic<bool> stop{false};

    // Asks every lane's open job to stop; any thread.
    void StopSessions();
};

// The thread procedure of one lane.
void WorkLane(std::shared_ptr<EncodeRun> run, std::shared_ptr<EngineLink> link,
              std::shared_ptr<ThreadExit> exit, Lane* lane, int serial);

// Ends a lane whose thread is done (or could not be started); the last lane ends the run and
// sends its notice.
void EndLane(EncodeRun& run, Lane& lane, EngineLink& link);

// The threads a job's encoder may use: while more files wait than there are lanes, one; the
// last ones share the cores (ceil of cores over the files not yet begun), so a lone file gets
// every core and the end of a run does not run on one.
int ThreadsForJob(std::size_t job, std::size_t jobs, int cores, int threadsPerFile);

}  // namespace qar
