// The work on one chunk: its encoder started, blocks of its input encoded into frames, the
// frames kept in memory or spilled to its spool, and its encoder closed once the joiner needs
// no more of it.

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vadav/encode/chunk.h"
#include "vadav/encode/chunked.h"
#include "vadav/read/blockframes.h"

namespace vadav {

namespace {

// Bytes of frames a chunk keeps in memory before it writes them to its spool.
constexpr std::size_t kTail = 256 * 1024;

// libmp3lame's instances are independent, but making them is kept to one at a time.
std::mutex g_makeLame;

}  // namespace

bool ChunkedEncoding::startChunk(Chunk& chunk, std::string& failure) {
    if (chunk.index == 0) {
        chunk.lame = m_firstLame;
    } else {
        std::lock_guard<std::mutex> lock(g_makeLame);
        chunk.lame = m_plan.makeLame(failure);
        if (chunk.lame == nullptr)
            return false;
        chunk.ownsLame = true;
    }
    const std::int64_t spf = m_plan.samplesPerFrame;
    // Opened again by its path, a chunk would read whatever file has taken that name since
    // the encoding began, and the MP3 would join two recordings.
    const auto channels = std::size_t(m_plan.channels);
    if (m_plan.sound != nullptr) {
        // A converted stream restarts a little before the chunk, so the chunk's samples do
        // not depend on where any other chunk began.
        if (!chunk.sound.openSame(*m_plan.sound) ||
            !chunk.sound.seekOutput(chunk.firstFrame * spf)) {
            failure = m_plan.input + ": " + chunk.sound.error();
            return false;
        }
        chunk.samples.resize(std::size_t(kBlockFrames) * channels);
        chunk.leftFloat.resize(std::size_t(kBlockFrames));
        chunk.rightFloat.resize(std::size_t(kBlockFrames));
    } else if (m_plan.source == nullptr || !chunk.reader.openSame(*m_plan.source) ||
               !chunk.reader.seekFrame(std::uint64_t(chunk.firstFrame * spf))) {
        failure = m_plan.input + ": " + chunk.reader.error();
        return false;
    }
    chunk.interleaved.resize(std::size_t(kBlockFrames) * channels);
    chunk.left.resize(std::size_t(kBlockFrames));
    chunk.right.resize(std::size_t(kBlockFrames));
    chunk.mp3.resize(std::size_t(kBlockFrames) * 5 / 4 + 7200);
    if (chunk.index == 0)
        chunk.mp3.resize(chunk.mp3.size() + lame_get_id3v2_tag(chunk.lame, nullptr, 0));
    // Frames are collected for a block and published together.
    chunk.splitter = std::make_unique<layer3::Splitter>(
        [&chunk](const layer3::Frame& f, const unsigned char* head, const unsigned char* data) {
            chunk.fresh.push_back(f);
            chunk.freshOffsets.push_back(chunk.spoolBytes);
            chunk.freshBytes.insert(chunk.freshBytes.end(), head, head + f.headBytes);
            chunk.freshBytes.insert(chunk.freshBytes.end(), data, data + f.dataBytes);
            chunk.spoolBytes += f.headBytes + f.dataBytes;
        });
    chunk.initialized = true;
    return true;
}

// Keeps the frames in memory while they are few; past kTail bytes, those the joiner has taken
// are let go and the others written to the spool. Called with the mutex held.
bool ChunkedEncoding::spill(Chunk& chunk) {
    if (chunk.tail.size() < kTail)
        return true;
    std::int64_t keepFrom = chunk.tailBase;  // offset of the first byte still wanted
    if (chunk.index < m_current) {
        keepFrom = chunk.tailBase + std::int64_t(chunk.tail.size());
    } else if (chunk.index == m_current && m_taken > chunk.firstFrame) {
        const auto local = std::size_t(m_taken - chunk.firstFrame);
        keepFrom = local < chunk.offsets.size() ? chunk.offsets[local]
                                                : chunk.tailBase + std::int64_t(chunk.tail.size());
    }
    keepFrom = std::max(keepFrom, chunk.tailBase);
    // The spool is made only when something must wait in it: one thread seldom needs it.
    if (keepFrom < chunk.tailBase + std::int64_t(chunk.tail.size()) && chunk.spool == nullptr) {
        chunk.spool = std::tmpfile();
        if (chunk.spool == nullptr)
            return false;
        chunk.spoolFd = fileno(chunk.spool);
    }
    const unsigned char* p = chunk.tail.data() + (keepFrom - chunk.tailBase);
    const unsigned char* end = chunk.tail.data() + chunk.tail.size();
    std::int64_t at = keepFrom;
    while (p < end) {
        const ssize_t n = pwrite(chunk.spoolFd, p, std::size_t(end - p), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
    }
    chunk.tailBase += std::int64_t(chunk.tail.size());
    chunk.tail.clear();
    return true;
}

// Encodes the chunk's next block of input (or, at the end of the input, flushes its encoder)
// and publishes the frames that came out.
bool ChunkedEncoding::encodeBlock(Chunk& chunk, std::string& failure) {
    const int channels = m_plan.channels;
    const std::int64_t spf = m_plan.samplesPerFrame;
    const bool sound = m_plan.sound != nullptr;
    const long got = sound ? chunk.sound.read(chunk.samples.data(), kBlockFrames)
                           : chunk.reader.readFrames(chunk.interleaved.data(), kBlockFrames);
    if (got < 0) {
        failure = m_plan.input + ": " + (sound ? chunk.sound.error() : chunk.reader.error());
        return false;
    }
    int bytes = 0;
    if (got == 0) {
        bytes = lame_encode_flush(chunk.lame, chunk.mp3.data(), int(chunk.mp3.size()));
    } else {
        if (sound) {
            for (long i = 0; i < got; ++i) {
                chunk.leftFloat[std::size_t(i)] = chunk.samples[std::size_t(i * channels)];
                chunk.rightFloat[std::size_t(i)] =
                    chunk.samples[std::size_t(i * channels + channels - 1)];
            }
            bytes = lame_encode_buffer_ieee_float(chunk.lame, chunk.leftFloat.data(),
                                                  chunk.rightFloat.data(), int(got),
                                                  chunk.mp3.data(), int(chunk.mp3.size()));
        } else {
            for (long i = 0; i < got; ++i) {
                chunk.left[std::size_t(i)] = chunk.interleaved[std::size_t(i * channels)];
                chunk.right[std::size_t(i)] =
                    chunk.interleaved[std::size_t(i * channels + channels - 1)];
            }
            bytes = lame_encode_buffer_int(chunk.lame, chunk.left.data(), chunk.right.data(),
                                           int(got), chunk.mp3.data(), int(chunk.mp3.size()));
        }
        const std::int64_t ownFirst = chunk.ownStart * spf;
        const std::int64_t ownLast = chunk.last ? m_plan.inputFrames : chunk.ownEnd * spf;
        const std::int64_t from = chunk.firstFrame * spf + chunk.inputRead;
        chunk.inputRead += got;
        const std::int64_t to = from + got;
        chunk.inputDone.fetch_add(
            std::max<std::int64_t>(0, std::min(to, ownLast) - std::max(from, ownFirst)));
    }
    if (bytes < 0) {
        failure = "libmp3lame failed to encode (error " + std::to_string(bytes) + ")";
        return false;
    }
    if (!chunk.splitter->feed(chunk.mp3.data(), std::size_t(bytes))) {
        failure = "the encoder's stream cannot be joined: " + chunk.splitter->error();
        return false;
    }
    if (got == 0 && !chunk.splitter->atFrameBoundary()) {
        failure = "the encoder's stream ends inside a frame";
        return false;
    }
    std::int64_t global = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        global = made(chunk);
        if (global == 0 && !chunk.fresh.empty()) {
            // The prefix (ID3v2 tag, blank tag frame) comes before the first frame.
            chunk.prefix = chunk.splitter->prefix();
            chunk.tagOffset = chunk.splitter->tagOffset();
        }
        chunk.frames.insert(chunk.frames.end(), chunk.fresh.begin(), chunk.fresh.end());
        chunk.offsets.insert(chunk.offsets.end(), chunk.freshOffsets.begin(),
                             chunk.freshOffsets.end());
        chunk.tail.insert(chunk.tail.end(), chunk.freshBytes.begin(), chunk.freshBytes.end());
        if (got == 0)
            chunk.reachedEnd = true;
        if (!spill(chunk)) {
            failure = std::string("cannot write a temporary file: ") + std::strerror(errno);
            return false;
        }
    }
    chunk.freshBytes.clear();
    for (const layer3::Frame& f : chunk.fresh) {
        if (global >= chunk.ownStart && global < chunk.ownEnd) {
            chunk.framesMade.fetch_add(1);
            chunk.bytesMade.fetch_add(f.frameBytes);
        }
        ++global;
    }
    chunk.fresh.clear();
    chunk.freshOffsets.clear();
    return true;
}

// Closes a chunk's encoder once nothing more is asked of it; the first chunk's tag frame is
// taken first (its figures are replaced later).
void ChunkedEncoding::retire(Chunk& chunk) {
    if (chunk.index == 0 && chunk.initialized) {
        std::vector<unsigned char> tag(lame_get_lametag_frame(chunk.lame, nullptr, 0));
        if (!tag.empty())
            tag.resize(lame_get_lametag_frame(chunk.lame, tag.data(), tag.size()));
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk.tagTemplate = std::move(tag);
    }
    if (chunk.ownsLame && chunk.lame != nullptr)
        lame_close(chunk.lame);
    chunk.lame = nullptr;
    chunk.ownsLame = false;
    chunk.reader.close();
    chunk.sound.close();
    chunk.splitter.reset();
    Release(chunk.fresh);
    Release(chunk.freshOffsets);
    Release(chunk.freshBytes);
    Release(chunk.interleaved);
    Release(chunk.samples);
    Release(chunk.leftFloat);
    Release(chunk.rightFloat);
    Release(chunk.left);
    Release(chunk.right);
    Release(chunk.mp3);
}

}  // namespace vadav
