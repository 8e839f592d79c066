// qar-cli's batch: a list of files encoded several at once on the engine the window runs on,
// with the per-file results and progress qar-cli prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/encodeargs.h"
#include "engine/encodeengine.h"
#include "engine/jobresult.h"

namespace qar {

struct BatchJob {
    std::string wav;
    std::string mp3;
    std::string label;         // how the job is named on screen (the row's relative name)
    std::uint64_t weight = 1;  // share of the whole batch's work (the WAV file's size)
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
    bool Stopped() const;

    BatchProgress Progress() const;
    // Results of every job, in job order; final once WaitFinished returned true.
    std::vector<JobResult> Results() const;
    const std::vector<BatchJob>& Jobs() const { return m_jobs; }

private:
    std::vector<BatchJob> m_jobs;
    std::uint64_t m_totalWeight = 0;
    std::function<void()> m_onFinished;
    std::unique_ptr<EncodeEngine> m_engine;
};

}  // namespace qar
