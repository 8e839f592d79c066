// The encoding engine: a job queue and the worker threads that encode it, several files at
// once, as one object so tests can make a fresh engine. The free functions of engine.h use one
// process-wide instance; qar-cli's batches run on engines of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/encodeargs.h"
#include "engine/encodersession.h"
#include "engine/engine.h"
#include "engine/jobresult.h"

namespace qar {

struct EncodeRun;
struct EngineLink;
struct Lane;
struct ThreadExit;

// A job being encoded: its index in the queue and how far it has come.
struct RunningJob {
    int job = 0;
    int percent = 0;
};

class EncodeEngine {
public:
    // How long StopEncodeWorker waits for the worker, and the destructor for all threads.
    static constexpr std::chrono::milliseconds kStopWait{3500};
    // The priority index before the settings are loaded: idle.
    static constexpr int kInitialPriority = 3;

    // Sessions come from `factory`, one per file encoded at once in a run. `filesAtOnce`
    // files are encoded at once (0: one per core).
    explicit EncodeEngine(EncoderFactory factory, std::chrono::milliseconds stopWait = kStopWait,
                          int filesAtOnce = 1);
    // Stops a running encoding and waits up to the stop bound for every thread; threads that
    // do not end in time are left to finish on their own, touching only what they share.
    ~EncodeEngine();
    EncodeEngine(const EncodeEngine&) = delete;
    EncodeEngine& operator=(const EncodeEngine&) = delete;

    // Sessions of the runs started from now on come from factory.
    void SetFactory(EncoderFactory factory);
    // Copies the option values for the next run.
    void SetOptions(const EngineOptions& options);
    void SetInput(int input);
    // For the runs started from now on: how many files are encoded at once (0: one per core)
    // and the threads each may use (0: one each while more files wait than there are lanes,
    // then the idle cores shared among the last ones).
    void SetFilesAtOnce(int files, int threadsPerFile = 0);
    // Starts a fresh, empty queue. A worker still holding the old one takes nothing more and
    // sends no end notice; a run still going is asked to stop.
    void ClearQueue();
    // Appends a job; copies both paths. Null paths are ignored.
    void AddJob(const char* source, const char* destination);
    // Jobs of this run that have ended, plus one while any is being encoded (with one file at
    // a time: the jobs taken, counting the one being encoded), and jobs added since the clear.
    void GetCounts(int* taken, int* total) const;
    // What became of every job of the current (or last) run, in list order.
    std::vector<JobResult> Results() const;
    // The jobs being encoded now.
    std::vector<RunningJob> Running() const;
    // The failed jobs of the current (or last) run, in list order.
    std::vector<EncodeFailure> Failures() const;
    // The jobs of the current (or last) run encoded from a WAV file cut short.
    std::vector<EncodeShortInput> ShortInputs() const;
    // The jobs of the current (or last) run whose MP3 file came with a note.
    std::vector<EncodeNote> Notes() const;
    // Starts the worker. 1 when one already runs (nothing changes); -1 when no thread could
    // be started (the end notice is sent at once); else 0.
    int Start(EncodeNotify notify);
    // Asks the run to stop and waits until its workers have ended, for at most the stop bound;
    // after that the engine counts as idle whatever the workers do.
    void Stop();
    // Asks the run to stop without waiting; any thread.
    void RequestStop();
    // True once a stop was asked of the current run.
    bool StopRequested() const;
    // Waits up to `wait` for the current run to end; true once it has (or none was started).
    bool WaitFinished(std::chrono::milliseconds wait) const;
    // True while a run is going on.
    bool IsRunning() const;
    // The identity the end notice of the latest run carries; see CurrentEncodeRunId.
    std::uint64_t CurrentRunId() const;
    // Stores the priority index; every running worker takes it at once. kInheritedPriority
    // leaves the workers at the level of the thread that starts them.
    void SetPriority(int index);
    // The stored priority index.
    int GetPriority() const;
    // The figures of the encoding shown (the earliest in list order still being encoded, or
    // the last one shown); 0 when there is nothing to show.
    int GetStatus(vadav_status* status) const;
    // The option copy's stereo and quality mode.
    int Stereo() const;
    int QuickMode() const;
    // True when the queue holds any job (taken or not).
    bool HasJobs() const;
    // Registers or (with an empty function) clears the receiver of each job's file names.
    void SetFilesSink(EncodeFilesSink sink);
    // Hands the paths to the registered receiver, under the status lock.
    void ShowFiles(const std::string& source, const std::string& destination);

private:
    struct WorkerThread {
        std::thread thread;
        std::shared_ptr<ThreadExit> exit;
    };

    bool LaunchThread(const std::shared_ptr<EncodeRun>& run, Lane* lane, int serial);
    std::shared_ptr<EncodeRun> CurrentRun() const;
    void ReapThreads();

    EncoderFactory m_factory;
    std::chrono::milliseconds m_stopWait;
    mutable std::mutex m_mutex;  // guards the members below
    std::shared_ptr<EncodeRun> m_run;
    std::shared_ptr<EngineLink> m_link;
    EngineOptions m_options;
    int m_priority = kInitialPriority;
    int m_filesAtOnce = 1;
    int m_threadsPerFile = 0;
    // The nice value of the thread that made the engine (the process's own): the priority
    // levels count from it, and every worker starts at it.
    const int m_baseNice;
    int m_nextSerial = 0;
    std::uint64_t m_nextNoticeId = 0;
    std::vector<WorkerThread> m_threads;
};

}  // namespace qar
