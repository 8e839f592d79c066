#include "cli/batchencoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "cli/outputtext.h"
#include "core/statusformat.h"

namespace qar {

namespace {

// Waits at the named pipe until whoever opened it for writing closes it again.
void HoldAt(const std::string& pipe) {
    int fd = -1;
    while ((fd = open(pipe.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return;
    char c = 0;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    close(fd);
}

}  // namespace

std::vector<std::string> ResultWarnings(const BatchJob& job, const JobResult& r) {
    std::vector<std::string> lines;
    if (r.state != JobState::Done)
        return lines;
    const std::string wav = EscapeText(job.wav);
    // The MP3 is whole as MP3 files go, but holds less than the recording was meant to, or
    // more than its header admits.
    if (r.promisedFrames > 0 || r.unwrittenSizes) {
        lines.push_back(wav + (r.unwrittenSizes ? ": header sizes never written" : ": cut short") +
                        ": its header says " + FormatSoundLength(r.promisedFrames, r.sampleRate) +
                        ", it holds " + FormatSoundLength(r.encodedFrames, r.sampleRate) +
                        ", which was encoded");
    }
    if (r.replacedSamples > 0) {
        lines.push_back(wav + ": " + std::to_string(r.replacedSamples) +
                        (r.replacedSamples == 1 ? " sample was" : " samples were") +
                        " not a number (NaN or infinite) and went in as silence");
    }
    return lines;
}

std::vector<std::string> ResultNotes(const BatchJob& job, const JobResult& r) {
    std::vector<std::string> lines;
    if (r.state == JobState::Done && r.loweredKbps > 0) {
        lines.push_back(EscapeText(job.wav) + ": " + std::to_string(r.askedKbps) +
                        " kbit/s is more than its MP3's sample rate can carry; encoded at " +
                        std::to_string(r.loweredKbps) + " kbit/s");
    }
    return lines;
}

namespace {

// The tests' way to change a file while it is encoded without racing the encoder: each file's
// encoding stops after its first block until the test has been through the named pipe.
class HeldSession final : public EncoderSession {
public:
    HeldSession(std::unique_ptr<EncoderSession> inner, std::string pipe)
        : m_inner(std::move(inner)), m_pipe(std::move(pipe)) {}
    int begin(const std::vector<std::string>& args) override {
        m_held = false;
        return m_inner->begin(args);
    }
    int step() override {
        const int r = m_inner->step();
        if (r == 1 && !m_held) {
            m_held = true;
            HoldAt(m_pipe);
        }
        return r;
    }
    int end() override { return m_inner->end(); }
    void setThreads(int threads) override { m_inner->setThreads(threads); }
    void stop() override { m_inner->stop(); }
    int status(vadav_status& out) override { return m_inner->status(out); }
    std::string error() const override { return m_inner->error(); }
    int failure(int& sysError) const override { return m_inner->failure(sysError); }
    bool shortInput(long long& promised, long long& encoded, int& rate) const override {
        return m_inner->shortInput(promised, encoded, rate);
    }
    bool notes(long long& replaced, int& askedKbps, int& usedKbps) const override {
        return m_inner->notes(replaced, askedKbps, usedKbps);
    }
    std::string tagNotes() const override { return m_inner->tagNotes(); }

private:
    std::unique_ptr<EncoderSession> m_inner;
    std::string m_pipe;
    bool m_held = false;  // the worker's alone
};

EncoderFactory BatchFactory() {
    EncoderFactory real = VadavEncoderFactory();
    const char* hold = std::getenv("QAR_TEST_HOLD");
    if (!hold)
        return real;
    return [real, pipe = std::string(hold)]() -> std::unique_ptr<EncoderSession> {
        std::unique_ptr<EncoderSession> inner = real();
        if (!inner)
            return nullptr;
        return std::make_unique<HeldSession>(std::move(inner), pipe);
    };
}

// qar-cli waits for its files however long they take: the library removes the temporary
// files of those a stop cut off only once their workers have ended.
constexpr std::chrono::hours kWaitForever{24 * 365};

}  // namespace

BatchEncoder::BatchEncoder(std::vector<BatchJob> jobs, const EngineOptions& options, int threads,
                           int threadsPerFile)
    : m_jobs(std::move(jobs)) {
    for (const BatchJob& j : m_jobs)
        m_totalWeight += j.weight;
    const int files = std::max(1, threads);
    m_engine = std::make_unique<EncodeEngine>(
        BatchFactory(), std::chrono::duration_cast<std::chrono::milliseconds>(kWaitForever), files);
    m_engine->SetFilesAtOnce(files, threadsPerFile);
    m_engine->SetOptions(options);
    // The workers keep the level qar-cli was started at (nice qar-cli ...).
    m_engine->SetPriority(kInheritedPriority);
    for (const BatchJob& j : m_jobs)
        m_engine->AddJob(j.wav.c_str(), j.mp3.c_str());
}

BatchEncoder::~BatchEncoder() {
    // The engine stops its run and waits for every thread.
    m_engine.reset();
}

bool BatchEncoder::Start() {
    // The engine's end notice is the batch's end, told once. When no encoder could be made it
    // comes at once, during Start, and the caller hears of it from the result instead.
    enum : int { kStarting, kStarted, kEnded };
    auto state = std::make_shared<std::atomic<int>>(kStarting);
    std::function<void()> onFinished = m_onFinished;
    const int r = m_engine->Start([onFinished, state](std::uint64_t) {
        if (state->exchange(kEnded) == kStarted && onFinished)
            onFinished();
    });
    if (r != 0)
        return false;
    if (state->exchange(kStarted) == kEnded) {
        state->store(kEnded);
        if (onFinished)
            onFinished();
    }
    return true;
}

void BatchEncoder::Stop() {
    m_engine->RequestStop();
}

bool BatchEncoder::Stopped() const {
    return m_engine->StopRequested();
}

bool BatchEncoder::WaitFinished(int ms) {
    return m_engine->WaitFinished(std::chrono::milliseconds(ms));
}

std::vector<JobResult> BatchEncoder::Results() const {
    std::vector<JobResult> results = m_engine->Results();
    // Jobs a stop kept from starting end with the batch, as stopped ones.
    if (m_engine->StopRequested() && m_engine->WaitFinished(std::chrono::milliseconds(0))) {
        for (JobResult& r : results) {
            if (r.state == JobState::Pending)
                r.state = JobState::Stopped;
        }
    }
    return results;
}

BatchProgress BatchEncoder::Progress() const {
    BatchProgress p;
    p.total = int(m_jobs.size());
    double weightDone = 0;
    const std::vector<JobResult> results = Results();
    for (size_t i = 0; i < results.size(); ++i) {
        const JobState s = results[i].state;
        if (s == JobState::Done)
            ++p.done;
        if (s == JobState::Failed || s == JobState::Stopped)
            ++p.failed;
        if (s == JobState::Done || s == JobState::Failed || s == JobState::Stopped)
            weightDone += double(m_jobs[i].weight);
    }
    for (const RunningJob& r : m_engine->Running()) {
        const BatchJob& j = m_jobs[size_t(r.job)];
        p.running.emplace_back(j.label, r.percent);
        weightDone += double(j.weight) * r.percent / 100.0;
    }
    p.fraction = m_totalWeight ? std::min(1.0, weightDone / double(m_totalWeight)) : 1.0;
    return p;
}

}  // namespace qar
