// One file encoded by several threads: the input is cut at frame boundaries into chunks, each
// chunk is encoded by its own libmp3lame instance, and the frames are joined into one stream.
//
// A chunk's encoder starts some frames early, on the audio before the chunk, so its
// psychoacoustic model and bit reservoir are settled when its first kept frame comes; those
// early frames are thrown away. It also runs on past the chunk's end. Where two chunks meet
// (the seam) is chosen among the frames both encoded: the frame before the seam must end
// with the same window shape in both encodings (else the overlap of the two windows does not
// cancel), and the reservoir the earlier chunk leaves must hold the later chunk's main data
// that reach back before the seam, or at least let them catch up within a few frames. If no
// frame qualifies, the earlier chunk's encoder simply goes on until one does (in the worst
// case to the end of the file, which is always valid). The decision depends only on the
// audio, so the same input and thread count give the same bytes every time.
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

#include "vadav/layer3.h"

struct lame_global_struct;

namespace vadav {

class ChunkedEncoding {
public:
    // MP3 frames of audio a chunk has at least; shorter inputs are not worth splitting.
    static constexpr std::int64_t kMinChunkFrames = 256;
    // Frames a chunk's encoder runs on the preceding audio before a seam can come.
    static constexpr std::int64_t kPreRoll = 32;

    struct Plan {
        std::string input;
        int channels = 0;
        int samplesPerFrame = 0;
        std::int64_t inputFrames = 0;  // samples per channel
        // First MP3 frame of each chunk; starts[0] is 0.
        std::vector<std::int64_t> starts;
        // The owner's stop request, which the chunks' threads watch too, so that a stop
        // reaches them while the owner waits for frames.
        const std::atomic<bool>* stopRequest = nullptr;
    };

    // How many chunks a file of this many MP3 frames is cut into for `threads` threads.
    static int ChunksFor(std::int64_t mp3Frames, int threads);

    ChunkedEncoding();
    ~ChunkedEncoding();
    ChunkedEncoding(const ChunkedEncoding&) = delete;
    ChunkedEncoding& operator=(const ChunkedEncoding&) = delete;

    // Starts one thread per chunk. lames[0] stays the caller's (and must outlive this
    // object's threads); the others are taken over. False with error set when a temporary
    // file cannot be made or a thread cannot start; lames[0] is then still unused.
    bool start(const Plan& plan, std::vector<lame_global_struct*> lames, std::string& error);

    // Hands the joined stream on, frame by frame, to sink (the prefix first: an ID3v2 tag and
    // the blank tag frame), at most maxFrames frames a call. Waits up to `wait` when nothing is
    // ready. 1: more to come, 0: the whole stream was delivered, -1: failed or stopped
    // (error()).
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

    // After the stream was delivered: the tag frame libmp3lame made for the first chunk (to be
    // filled in for the whole stream), where it lies in the prefix, and the seams (the first
    // frame each chunk after the first supplies, counted in audio frames).
    const std::vector<unsigned char>& tagTemplate() const { return m_tagTemplate; }
    long tagOffset() const { return m_tagOffset; }
    std::vector<std::int64_t> seams() const;

private:
    struct Chunk;
    void work(Chunk& chunk);
    bool findSeam(Chunk& chunk, std::int64_t from, std::int64_t to, bool nearestFirst, bool& found);
    bool seamFits(const Chunk& chunk, const Chunk& next, std::int64_t seam);
    void finishChunk(Chunk& chunk, const std::string& failure);
    void joinAll();
    bool stopped() const {
        return m_stop.load() || (m_plan.stopRequest != nullptr && m_plan.stopRequest->load());
    }

    Plan m_plan;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_driver{0};  // kernel id of the thread that last asked for frames
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;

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
