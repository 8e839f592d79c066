// One chunk of a file cut for several threads, as the scheduler and the chunk's own encoding
// share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "vadav/encode/chunked.h"
#include "vadav/encode/layer3.h"
#include "vadav/read/wavfile.h"

namespace vadav {

// A seam not yet known, or a chunk that runs to the end of the stream.
inline constexpr std::int64_t kNoSeam = std::numeric_limits<std::int64_t>::max();

// Gives a vector's memory back (assigning {} would keep its capacity).
template <class T>
inline void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

struct ChunkedEncoding::Chunk {
    std::size_t index = 0;
    std::int64_t firstFrame = 0;  // first frame its encoder makes
    std::int64_t ownStart = 0;    // its nominal part: [ownStart, ownEnd)
    std::int64_t ownEnd = kNoSeam;
    bool last = false;

    // Guarded by the owner's mutex.
    std::vector<layer3::Frame> frames;  // every frame made, from firstFrame on
    std::vector<std::int64_t> offsets;  // where each lies in the spool
    bool busy = false;                  // a thread works on it
    bool started = false;               // counted as open
    bool retired = false;               // its encoder is closed
    bool reachedEnd = false;            // its frames run to the end of the stream
    std::size_t cursor = 0;             // the seam candidate being tried
    bool seamDecided = false;
    std::int64_t seam = kNoSeam;  // the next chunk takes over here
    bool toEnd = false;           // no seam: this chunk runs to the end of the stream
    std::vector<unsigned char> prefix;
    long tagOffset = -1;
    std::vector<unsigned char> tagTemplate;
    // Heads and main data of the frames made, at their offsets: the newest in memory (tail,
    // from tailBase on), older ones spilled to an unlinked temporary file (spool).
    std::vector<unsigned char> tail;
    std::int64_t tailBase = 0;
    std::FILE* spool = nullptr;
    int spoolFd = -1;

    std::atomic<std::int64_t> inputDone{0};
    std::atomic<std::int64_t> framesMade{0};
    std::atomic<std::int64_t> bytesMade{0};

    // Touched only by the thread that has it busy.
    bool initialized = false;
    lame_global_struct* lame = nullptr;
    bool ownsLame = false;
    std::int64_t spoolBytes = 0;
    WavReader reader;
    SoundInput sound;
    std::vector<std::int32_t> interleaved;
    std::vector<float> samples;  // from sound, interleaved
    std::vector<float> leftFloat;
    std::vector<float> rightFloat;
    std::vector<int> left;
    std::vector<int> right;
    std::vector<unsigned char> mp3;
    std::int64_t inputRead = 0;  // input frames fed to the encoder, from its own first sample
    std::unique_ptr<layer3::Splitter> splitter;
    std::vector<layer3::Frame> fresh;
    std::vector<std::int64_t> freshOffsets;
    std::vector<unsigned char> freshBytes;
};

}  // namespace vadav
