// Encodes a list of files on several threads at once, each thread with its own encoder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/encodeargs.h"
#include "vadav/vadav.h"

namespace qar {

struct BatchJob {
    std::string wav;
    std::string mp3;
    std::string label;         // how the job is named on screen (the row's relative name)
    std::uint64_t weight = 1;  // share of the whole batch's work (the WAV file's size)
};

enum class JobState { Pending, Running, Done, Failed, Stopped };

struct JobResult {
    JobState state = JobState::Pending;
    std::string error;  // the library's reason, when failed
    // The kind of failure, a vadav_failure value (VADAV_FAILURE_CHANGED: the WAV file was
    // replaced or written to while it was encoded; VADAV_FAILURE_REMOVED: it was removed).
    int failure = VADAV_FAILURE_NONE;
    // Done from a WAV file shorter than its header says: the frames it promised and those
    // encoded (one sample per channel), and the rate; promisedFrames 0 for a whole file.
    long long promisedFrames = 0;
    long long encodedFrames = 0;
    int sampleRate = 0;
    // Done from a WAV file whose header's sizes were never written (0): encodedFrames were
    // read to the end of the file.
    bool unwrittenSizes = false;
    // Samples that were not numbers (NaN, infinite) and were encoded as silence.
    long long replacedSamples = 0;
    // The bitrate used, when lower than the asked one (askedKbps) because the MP3's sample
    // rate cannot carry that; 0 otherwise.
    int loweredKbps = 0;
    int askedKbps = 0;
    // Done: what of the source's tags was cut or left out, one line a note.
    std::string notes{};
};

// The warnings a finished job gives (a WAV cut short, header sizes never written, samples
// that were not numbers), each a line without the program's name.
std::vector<std::string> ResultWarnings(const BatchJob& job, const JobResult& result);
// Its notes: a bitrate lowered to what the MP3's sample rate can carry.
std::vector<std::string> ResultNotes(const BatchJob& job, const JobResult& result);

struct BatchProgress {
    int done = 0;    // encoded
    int failed = 0;  // failed or stopped
    int total = 0;
    double fraction = 0;  // of the whole batch's weight, including the running jobs' parts
    std::vector<std::pair<std::string, int>> running;  // label and percent of each running job
};

class BatchEncoder {
public:
    // threads: files encoded at once. threadsPerFile: threads each file may use; 0 gives the
    // cores that would stay idle to the last files of the batch.
    BatchEncoder(std::vector<BatchJob> jobs, const EngineOptions& options, int threads,
                 int threadsPerFile = 0);
    // Stops what still runs and waits for the threads.
    ~BatchEncoder();
    BatchEncoder(const BatchEncoder&) = delete;
    BatchEncoder& operator=(const BatchEncoder&) = delete;

    // Called once, on an encoding thread, when the last job has ended (so a caller waiting
    // on something else can wake up). Set it before Start.
    void SetOnFinished(std::function<void()> onFinished) { m_onFinished = std::move(onFinished); }

    // Starts the threads. False when no encoder could be made.
    bool Start();
    // Asks every running encoding to stop and no further job to start; any thread.
    void Stop();
    // Waits up to ms milliseconds; true once every job has ended.
    bool WaitFinished(int ms);
    bool Stopped() const { return m_stop.load(); }

    BatchProgress Progress() const;
    // Results of every job, in job order; final once WaitFinished returned true.
    std::vector<JobResult> Results() const;
    const std::vector<BatchJob>& Jobs() const { return m_jobs; }

private:
    struct Slot {
        vadav_encoder* encoder = nullptr;
        std::atomic<int> job{-1};  // the job this slot encodes, -1 between jobs
    };
    void Work(Slot& slot);
    int ThreadsFor(int job) const;
    void Finish(int job, JobResult result);

    std::vector<BatchJob> m_jobs;
    EngineOptions m_options;
    int m_cores = 1;  // files at once, as asked
    int m_threadsPerFile = 0;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::vector<JobResult> m_results;
    int m_ended = 0;
    std::uint64_t m_totalWeight = 0;
    std::function<void()> m_onFinished;
    // A named pipe at which each file's encoding waits after its first block (see Work).
    std::string m_holdPipe;
};

}  // namespace qar
