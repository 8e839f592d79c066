// A long file cut into chunks of a fixed length, each encoded by its own libmp3lame instance,
// and their frames joined into one stream.

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vadav/encode/chunklayout.h"
#include "vadav/encode/layer3.h"
#include "vadav/read/soundinput.h"
#include "vadav/read/wavfile.h"

struct lame_global_struct;

namespace vadav {

class ChunkedEncoding {
public:
    // Makes the libmp3lame instance of a chunk after the first, with the settings of the
    // first; nullptr with the reason in error.
    using LameMaker = std::function<lame_global_struct*(std::string& error)>;

    struct Plan {
        std::string input;  // its path, to name it
        // The input, open: every chunk reads this very file, whatever its path names by the
        // time the chunk starts. It must stay open while the chunks are encoded.
        const WavReader* source = nullptr;
        // Or a recording libsndfile reads, converted; each chunk reads its own stretch of it.
        const SoundInput* sound = nullptr;
        int channels = 0;
        int samplesPerFrame = 0;
        std::int64_t inputFrames = 0;  // samples per channel
        // First MP3 frame of each chunk; starts[0] is 0.
        std::vector<std::int64_t> starts;
        // Threads that encode the chunks. 1: none of its own, the caller's thread encodes one
        // block in each call of next().
        int threads = 1;
        LameMaker makeLame;
        // The owner's stop request, which the chunks' threads watch too, so that a stop
        // reaches them while the owner waits for frames.
        const std::atomic<bool>* stopRequest = nullptr;
    };

    ChunkedEncoding();
    ~ChunkedEncoding();
    ChunkedEncoding(const ChunkedEncoding&) = delete;
    ChunkedEncoding& operator=(const ChunkedEncoding&) = delete;

    // Starts the threads. first is the caller's libmp3lame instance for the first chunk (it
    // writes the ID3v2 tag and the tag frame) and must outlive this object's threads. False
    // with error set when a thread cannot start; first is then still unused.
    bool start(const Plan& plan, lame_global_struct* first, std::string& error);

    // Hands the joined stream on, frame by frame, to sink (the prefix first: an ID3v2 tag and
    // the blank tag frame), at most maxFrames frames a call. Waits up to `wait` when nothing is
    // ready (on one thread: encodes one block instead). 1: more to come, 0: the whole stream
    // was delivered, -1: failed or stopped (error()).
    using Sink = std::function<bool(const unsigned char* data, std::size_t bytes)>;
    int next(const Sink& sink, std::chrono::milliseconds wait, int maxFrames);
    // Whether the prefix has gone to the sink (false while the sink is writing it).
    bool prefixSent() const { return m_prefixSent; }
    // Audio frames handed to the joiner so far (it holds the last few back).
    std::int64_t framesDelivered() const { return m_nextFrame; }

    // Makes every chunk's thread end within one block of input, and waits for them.
    void stop();

    const std::string& error() const { return m_error; }

    // Input frames encoded, MP3 frames made and their bytes, within the chunks' own parts.
    std::int64_t inputDone() const;
    std::int64_t framesMade() const;
    std::int64_t bytesMade() const;
    // Threads encoding (1 when the caller's thread does).
    int threads() const { return m_plan.threads; }

    // After the stream was delivered: the tag frame libmp3lame made for the first chunk (to be
    // filled in for the whole stream), where it lies in the prefix, and the seams (the first
    // frame each chunk after the first supplies, counted in audio frames).
    const std::vector<unsigned char>& tagTemplate() const { return m_tagTemplate; }
    long tagOffset() const { return m_tagOffset; }
    std::vector<std::int64_t> seams() const;

private:
    struct Chunk;
    enum class Task { None, Encode, Retire };

    void work();
    bool runTask(std::unique_lock<std::mutex>& lock);
    Task pickTask(Chunk*& chunk);
    bool startChunk(Chunk& chunk, std::string& failure);
    bool encodeBlock(Chunk& chunk, std::string& failure);
    bool spill(Chunk& chunk);
    void retire(Chunk& chunk);
    void advanceSeams();
    bool advanceSeam(Chunk& chunk);
    std::int64_t demand(const Chunk& chunk) const;
    std::int64_t made(const Chunk& chunk) const;
    bool done(const Chunk& chunk) const;
    std::int64_t joinable(const Chunk& chunk) const;
    bool joinerHasWork() const;
    void notifyLocked();
    void joinAll();
    bool stopped() const {
        return m_stop.load() || (m_plan.stopRequest != nullptr && m_plan.stopRequest->load());
    }

    Plan m_plan;
    lame_global_struct* m_firstLame = nullptr;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::thread> m_threads;
    bool m_inline = true;  // no threads of its own: next() encodes
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_driver{0};  // kernel id of the thread that last asked for frames

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;  // the joiner waits on it
    std::condition_variable m_work;     // idle chunk threads wait on it
    int m_idle = 0;
    bool m_ready = false;  // every thread started
    bool m_joinerWaiting = false;
    std::size_t m_open = 0;    // chunks started and not yet retired
    std::size_t m_endsAt = 0;  // chunks from here on are dropped (one ran to the end)
    std::string m_failure;     // the first chunk failure
    std::int64_t m_taken = 0;  // frames the joiner has taken, as it last said

    // The joining, on the caller's thread.
    std::unique_ptr<layer3::Joiner> m_joiner;
    const Sink* m_sink = nullptr;
    bool m_prefixSent = false;
    std::size_t m_current = 0;     // chunk being joined
    std::int64_t m_nextFrame = 0;  // its next frame, counted from the start of the stream
    std::vector<unsigned char> m_frameBuffer;
    std::vector<unsigned char> m_tagTemplate;
    long m_tagOffset = -1;
    std::string m_error;
};

}  // namespace vadav
