#include "cli/batchencoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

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

BatchEncoder::BatchEncoder(std::vector<BatchJob> jobs, const EngineOptions& options, int threads,
                           int threadsPerFile)
    : m_jobs(std::move(jobs)),
      m_options(options),
      m_cores(std::max(1, threads)),
      m_threadsPerFile(threadsPerFile),
      m_results(m_jobs.size()) {
    const int n = std::max(1, std::min<int>(threads, int(m_jobs.size())));
    for (int i = 0; i < n; ++i)
        m_slots.push_back(std::make_unique<Slot>());
    for (const BatchJob& j : m_jobs)
        m_totalWeight += j.weight;
    // The tests' way to change a file while it is encoded without racing the encoder: each
    // file's encoding stops after its first block until the test has been through the pipe.
    if (const char* hold = std::getenv("QAR_TEST_HOLD"))
        m_holdPipe = hold;
}

BatchEncoder::~BatchEncoder() {
    Stop();
    for (std::thread& t : m_threads) {
        if (t.joinable())
            t.join();
    }
    for (auto& s : m_slots)
        vadav_encoder_free(s->encoder);
}

bool BatchEncoder::Start() {
    for (auto& s : m_slots) {
        s->encoder = vadav_encoder_new();
        if (!s->encoder)
            return false;
    }
    for (auto& s : m_slots)
        m_threads.emplace_back([this, slot = s.get()] { Work(*slot); });
    return true;
}

void BatchEncoder::Stop() {
    m_stop = true;
    for (auto& s : m_slots) {
        if (s->encoder)
            vadav_encoder_stop(s->encoder);
    }
}

void BatchEncoder::Finish(int job, JobResult result) {
    std::lock_guard lock(m_mutex);
    m_results[size_t(job)] = std::move(result);
    ++m_ended;
    if (m_ended == int(m_jobs.size())) {
        m_finished.notify_all();
        if (m_onFinished)
            m_onFinished();
    }
}

// A file's thread count is fixed when it begins. While more files wait than there are
// cores, each gets one; the last ones share the cores (ceil of cores over the files not yet
// begun), so a lone file gets every core and the end of a batch does not run on one. The
// cores stay briefly oversubscribed while earlier files finish.
int BatchEncoder::ThreadsFor(int job) const {
    if (m_threadsPerFile > 0)
        return m_threadsPerFile;
    const int notBegun = std::max(1, int(m_jobs.size()) - job);
    return std::clamp((m_cores + notBegun - 1) / notBegun, 1, m_cores);
}

void BatchEncoder::Work(Slot& slot) {
    for (;;) {
        const int job = m_next.fetch_add(1);
        if (job >= int(m_jobs.size()))
            return;
        if (m_stop) {
            Finish(job, {JobState::Stopped, "stopped"});
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            m_results[size_t(job)].state = JobState::Running;
        }
        slot.job = job;
        const BatchJob& j = m_jobs[size_t(job)];
        std::vector<std::string> args = BuildEncodeArgs(m_options, j.wav, j.mp3);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        vadav_encoder_set_threads(slot.encoder, ThreadsFor(job));
        int r = vadav_encoder_begin(slot.encoder, int(args.size()), argv.data());
        if (r == 0) {
            // Our own flag too: a stop that came just before begin would otherwise be lost.
            bool held = m_holdPipe.empty();
            while (!m_stop && (r = vadav_encoder_step(slot.encoder)) == 1) {
                if (!held) {
                    held = true;
                    HoldAt(m_holdPipe);
                }
            }
            if (m_stop && r == 1)
                r = -1;
            r = vadav_encoder_end(slot.encoder);
        }
        slot.job = -1;
        if (r == 0) {
            JobResult done{JobState::Done, {}};
            if (vadav_encoder_short_input(slot.encoder, &done.promisedFrames, &done.encodedFrames,
                                          &done.sampleRate) != 0)
                done.unwrittenSizes = done.promisedFrames == 0;
            done.replacedSamples = vadav_encoder_replaced_samples(slot.encoder);
            const int used = vadav_encoder_bitrate(slot.encoder, &done.askedKbps);
            if (used != done.askedKbps)
                done.loweredKbps = used;
            done.notes = vadav_encoder_notes(slot.encoder);
            Finish(job, std::move(done));
        } else if (m_stop) {
            Finish(job, {JobState::Stopped, "stopped"});
        } else {
            JobResult failed{JobState::Failed, vadav_encoder_error(slot.encoder)};
            failed.failure = vadav_encoder_failure(slot.encoder, nullptr);
            Finish(job, std::move(failed));
        }
    }
}

bool BatchEncoder::WaitFinished(int ms) {
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return m_ended == int(m_jobs.size()); });
}

BatchProgress BatchEncoder::Progress() const {
    BatchProgress p;
    p.total = int(m_jobs.size());
    double weightDone = 0;
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_results.size(); ++i) {
            const JobState s = m_results[i].state;
            if (s == JobState::Done)
                ++p.done;
            if (s == JobState::Failed || s == JobState::Stopped)
                ++p.failed;
            if (s == JobState::Done || s == JobState::Failed || s == JobState::Stopped)
                weightDone += double(m_jobs[i].weight);
        }
    }
    for (const auto& s : m_slots) {
        const int job = s->job.load();
        if (job < 0 || !s->encoder)
            continue;
        vadav_status st{};
        vadav_encoder_status(s->encoder, &st);
        const int percent = st.running ? st.percent : 0;
        p.running.emplace_back(m_jobs[size_t(job)].label, percent);
        weightDone += double(m_jobs[size_t(job)].weight) * percent / 100.0;
    }
    p.fraction = m_totalWeight ? std::min(1.0, weightDone / double(m_totalWeight)) : 1.0;
    return p;
}

std::vector<JobResult> BatchEncoder::Results() const {
    std::lock_guard lock(m_mutex);
    return m_results;
}

}  // namespace qar
