// The encoding of a file cut into chunks: starting them, joining their frames into the MP3
// file, and filling in the joined stream's tag frame.

#include "vadav/encoder.h"

#include <lame/lame.h>

#include <cstdio>
#include <thread>

namespace vadav {

namespace {

// With several threads, a step joins at most this many frames (about 0.4 s of sound) and
// waits at most this long for them, so stop and status stay as prompt as with one.
constexpr int kJoinFramesPerStep = 16;
constexpr std::chrono::milliseconds kJoinWait{50};

}  // namespace

bool Encoder::startChunks(const std::vector<std::int64_t>& starts, int threads,
                          std::string& error) {
    ChunkedEncoding::Plan plan;
    plan.input = m_settings.input;
    if (m_useSound)
        plan.sound = &m_sound;
    else
        plan.source = &m_reader;
    plan.channels = m_channels;
    plan.samplesPerFrame = lame_get_framesize(m_lame);
    plan.inputFrames = m_framesTotal;
    plan.starts = starts;
    plan.threads = threads;
    plan.makeLame = [this](std::string& err) {
        int refusedOutRate = 0;
        return MakeLame(m_lameSetup, false, err, refusedOutRate);
    };
    plan.stopRequest = &m_stopRequested;
    m_chunked = std::make_unique<ChunkedEncoding>();
    if (m_chunked->start(plan, m_lame, error))
        return true;
    m_chunked.reset();
    return false;
}

bool Encoder::writeChunked(const unsigned char* data, std::size_t bytes) {
    // Runs inside the joiner: failures are only noted here, the step ends the encoding.
    std::string err;
    if (!m_out.write(data, bytes, err)) {
        m_writeError = err;
        return false;
    }
    if (!m_chunked->prefixSent()) {
        if (m_chunked->tagOffset() >= 0)
            m_tagFileOffset = m_bytesWritten + m_chunked->tagOffset();
    } else {
        // One audio frame: its place for the seek table, its bytes for the tag's checksum.
        m_frameOffsets.push_back(m_bytesWritten - std::max<std::int64_t>(0, m_tagFileOffset));
        m_musicCrc = layer3::Crc16(data, bytes, m_musicCrc);
    }
    m_bytesWritten += std::int64_t(bytes);
    m_probe.addOutput(data, bytes);
    return true;
}

int Encoder::stepChunks() {
    // The probe compares decoded frames with the input they came from: the input goes in
    // first, a little ahead of the frames this step may join.
    const std::int64_t spf = lame_get_framesize(m_lame);
    const std::int64_t ahead =
        std::min(m_framesTotal, (m_chunked->framesDelivered() + kJoinFramesPerStep + 4) * spf);
    while (m_framesRead < ahead) {
        // Only the stretches the probe compares are read; the chunks read the rest.
        const std::int64_t needed = std::min(ahead, m_probe.nextInputNeeded());
        // A float recording is read through all the same: its samples that are not numbers
        // are counted here, each once, however the chunks overlap.
        const bool readThrough = m_useSound && m_sound.format().isFloat;
        if (needed > m_framesRead && !readThrough) {
            const bool moved =
                m_useSound ? m_sound.seekOutput(needed) : m_reader.seekFrame(std::uint64_t(needed));
            if (!moved) {
                failInput(
                    m_settings.input + ": " + (m_useSound ? m_sound.error() : m_reader.error()),
                    VADAV_FAILURE_INPUT, m_useSound ? 0 : m_reader.sysError());
                return -1;
            }
            m_probe.skipInput(long(needed - m_framesRead));
            m_framesRead = needed;
            continue;
        }
        const bool skipped = needed > m_framesRead;
        const long want =
            long(std::min<std::int64_t>(kBlockFrames, (skipped ? needed : ahead) - m_framesRead));
        long got = 0;
        if (m_useSound) {
            got = m_sound.read(m_samples.data(), want);
            // The probe measures against what libmp3lame was given, in its own 32-bit form.
            for (std::size_t i = 0; got > 0 && i < std::size_t(got) * std::size_t(m_channels); ++i)
                m_interleaved[i] = ToInt32(m_samples[i]);
        } else {
            got = m_reader.readFrames(m_interleaved.data(), want);
        }
        if (got <= 0) {
            failInput(m_settings.input + ": " + (m_useSound ? m_sound.error() : m_reader.error()),
                      VADAV_FAILURE_INPUT, m_useSound ? 0 : m_reader.sysError());
            return -1;
        }
        if (skipped)
            m_probe.skipInput(got);
        else
            m_probe.addInput(m_interleaved.data(), got);
        m_framesRead += got;
    }
    const ChunkedEncoding::Sink sink = [this](const unsigned char* data, std::size_t bytes) {
        return writeChunked(data, bytes);
    };
    const int r = m_chunked->next(sink, kJoinWait, kJoinFramesPerStep);
    if (r < 0) {
        if (!m_writeError.empty())
            failOutput(m_writeError);
        else if (m_stopRequested.load())
            fail(m_chunked->error(), VADAV_FAILURE_ENCODER);
        else
            failInput(m_chunked->error(), VADAV_FAILURE_ENCODER);
        return -1;
    }
    if (r == 0) {
        m_seams = m_chunked->seams();
        m_state = State::Finished;
    }
    publish(false);
    return r == 0 ? 0 : 1;
}

// The tag frame of a joined stream: libmp3lame's own for the first chunk, with the figures of
// the whole stream. A stream whose tag frame cannot be filled in would play with the first
// chunk's figures (its length, delay and padding): it fails, with why set, or empty when
// writing failed (errno says why).
bool Encoder::writeTag(std::string& why) {
    std::vector<unsigned char> tag = m_chunked->tagTemplate();
    if (tag.empty() && m_tagFileOffset < 0)
        return true;  // libmp3lame made no tag frame: there is none to fill in
    const std::int64_t spf = lame_get_framesize(m_lame);
    const std::int64_t frames = std::int64_t(m_frameOffsets.size());
    const int delay = lame_get_encoder_delay(m_lame);
    const int padding = int(frames * spf - delay - m_framesTotal);
    if (tag.empty() || m_tagFileOffset < 0 ||
        !layer3::PatchTag(tag, frames, m_bytesWritten - m_tagFileOffset, m_frameOffsets, delay,
                          padding, m_musicCrc)) {
        why = "the tag frame of the joined stream cannot be filled in";
        return false;
    }
    return overwrite(m_tagFileOffset, tag);
}

// Writes bytes over the file at offset and goes back to its end.
bool Encoder::overwrite(std::int64_t offset, const std::vector<unsigned char>& bytes) {
    std::FILE* file = m_out.file();
    return std::fflush(file) == 0 && fseeko(file, off_t(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
           std::fflush(file) == 0 && fseeko(file, 0, SEEK_END) == 0;
}

}  // namespace vadav
