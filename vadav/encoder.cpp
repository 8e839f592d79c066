#include "vadav/encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "vadav/read/soundtags.h"
#include "vadav/write/id3tag.h"

namespace vadav {

namespace {

constexpr std::size_t kErrorCapacity = 4096;
// Decoder delay of a standard Layer III decoder (filter banks), added to the encoder's delay
// to line the decoded sound up with the input.
constexpr int kDecoderDelay = 528 + 1;

}  // namespace

std::int32_t ToInt32(float v) {
    const double scaled = std::clamp(double(v), -1.0, 1.0) * 2147483648.0;
    return std::int32_t(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

Encoder::Encoder() {
    m_error.reserve(kErrorCapacity);
}

Encoder::~Encoder() {
    release();
}

void Encoder::stop() {
    m_stopRequested.store(true);
}

const char* Encoder::error() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error.c_str();
}

int Encoder::failure(int& sysError) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    sysError = m_failureErrno;
    return m_failure;
}

void Encoder::failOutput(const std::string& reason) {
    fail(reason, m_out.folderError() ? VADAV_FAILURE_OUTPUT_DIR : VADAV_FAILURE_OUTPUT,
         m_out.sysError());
}

void Encoder::failInput(const std::string& reason, int kind, int sysError) {
    if (!failIfInputChanged())
        fail(reason, kind, sysError);
}

bool Encoder::failIfInputChanged() {
    switch (LookAgain(m_settings.input, m_inputIdentity)) {
        case PathNow::Same:
            return false;
        case PathNow::Changed:
            fail(m_settings.input + ": changed while it was encoded", VADAV_FAILURE_CHANGED);
            return true;
        case PathNow::Removed:
            fail(m_settings.input + ": was removed while it was encoded", VADAV_FAILURE_REMOVED);
            return true;
    }
    return false;
}

void Encoder::fail(const std::string& reason, int kind, int sysError) {
    {
        // The first reason is the one that counts; the buffer never grows, so a pointer
        // handed out by error() stays valid.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.empty()) {
            m_error.assign(reason, 0, std::min(reason.size(), kErrorCapacity - 1));
            m_failure = kind;
            m_failureErrno = sysError;
        }
        if (m_status.running) {
            m_status.running = 0;
            m_status.elapsedSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        }
    }
    release();
}

void Encoder::release() {
    // The first chunk's thread encodes with m_lame: it must be gone first.
    m_chunked.reset();
    m_reader.close();
    m_sound.close();
    m_out.discard();
    if (m_lame != nullptr)
        lame_close(m_lame);
    m_lame = nullptr;
    m_state = State::Idle;
}

int Encoder::run(int argc, const char* const* argv) {
    if (begin(argc, argv) != 0)
        return 1;
    while (step() > 0) {
    }
    return end();
}

int Encoder::begin(int argc, const char* const* argv) {
    release();
    m_stopRequested.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error.clear();
        m_failure = VADAV_FAILURE_NONE;
        m_failureErrno = 0;
        m_status = vadav_status{};
        m_shortPromised = m_shortEncoded = 0;
        m_shortRate = 0;
        m_shortUnwritten = false;
        m_askedKbps = m_usedKbps = 0;
        m_replaced = 0;
    }
    m_notes.clear();
    std::string err;
    if (!ParseArguments(argc, argv, m_settings, err)) {
        fail(err, VADAV_FAILURE_ARGUMENTS);
        return 1;
    }
    int kind = VADAV_FAILURE_FORMAT;
    int sysError = 0;
    if (!openInput(err, kind, sysError)) {
        fail(m_settings.input + ": " + err, kind, sysError);
        return 1;
    }
    // An MP3 of no frames would pass for the recording while holding nothing of it.
    if (m_framesTotal <= 0) {
        fail(m_settings.input + ": " + kNoSoundReason, VADAV_FAILURE_FORMAT);
        return 1;
    }
    if (!configure(err)) {
        fail(m_settings.input + ": " + err, VADAV_FAILURE_ARGUMENTS);
        return 1;
    }
    ErrorProbe::Config probe;
    probe.inputRate = m_rate;
    probe.outputRate = lame_get_out_samplerate(m_lame);
    probe.channels = m_channels;
    probe.samplesPerFrame = lame_get_framesize(m_lame);
    probe.delay = lame_get_encoder_delay(m_lame) + kDecoderDelay;
    probe.expectedFrames =
        m_framesTotal * probe.outputRate / std::max(1, m_rate) / lame_get_framesize(m_lame);
    m_probe.reset(probe);

    m_interleaved.resize(std::size_t(kBlockFrames) * std::size_t(m_channels));
    if (m_useSound) {
        m_samples.resize(std::size_t(kBlockFrames) * std::size_t(m_channels));
        m_leftFloat.resize(std::size_t(kBlockFrames));
        m_rightFloat.resize(std::size_t(kBlockFrames));
    } else {
        m_left.resize(std::size_t(kBlockFrames));
        m_right.resize(std::size_t(kBlockFrames));
    }
    // libmp3lame's own rule for the worst case of one call, scaled by the resampling ratio: a
    // 1 kHz input becomes 8 kHz and many more samples.
    const std::size_t outFrames =
        std::size_t(kBlockFrames) *
        std::size_t(
            std::max(1, (lame_get_out_samplerate(m_lame) + m_rate - 1) / std::max(1, m_rate)));
    m_mp3.resize(outFrames * 5 / 4 + 7200);
    // The ID3v2 tag goes in front of everything libmp3lame writes.
    const std::vector<unsigned char> id3 = RenderId3v2(m_tags);
    // Where the file is cut depends on its length alone, so that any number of threads gives
    // the same bytes; cutting needs the MP3 frames to line up with the input's samples, so a
    // file libmp3lame resamples is not cut. A recording converted on reading is cut at the
    // converted rate: each chunk converts its own stretch.
    const std::int64_t mp3Frames =
        (m_framesTotal + lame_get_encoder_delay(m_lame)) / lame_get_framesize(m_lame);
    const std::vector<std::int64_t> starts =
        ChunkLayout(mp3Frames, lame_get_out_samplerate(m_lame) == m_rate ? m_chunkFrames : 0);
    int threads = m_threadsWanted;
    if (threads == 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    m_seams.clear();
    m_writeError.clear();
    m_tagFileOffset = -1;
    m_frameOffsets.clear();
    m_musicCrc = 0;
    // The file comes last, after every allocation, so nothing can fail between its creation
    // and the state that makes end() remove it.
    if (!m_out.create(m_settings.output, err)) {
        failOutput(err);
        return 1;
    }
    m_framesRead = 0;
    m_bytesWritten = 0;
    if (!id3.empty() && !m_out.write(id3.data(), id3.size(), err)) {
        failOutput(err);
        return 1;
    }
    m_id3Bytes = std::int64_t(id3.size());
    m_bytesWritten = m_id3Bytes;
    m_state = State::Encoding;
    // Without threads of its own the caller's thread encodes the same chunks; the bytes are
    // the same either way.
    if (starts.size() > 1 && !startChunks(starts, threads, err) && !startChunks(starts, 1, err)) {
        fail(err);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = std::chrono::steady_clock::now();
        m_status.active = 1;
        m_status.running = 1;
        m_status.samplesTotal = m_framesTotal;
        m_status.kbps = m_settings.vbrLevel > 0 ? -m_bitrate : m_bitrate;
        m_askedKbps = m_settings.bitrate;
        m_usedKbps = m_bitrate;
        m_status.vbrLevel = m_settings.vbrLevel;
        m_status.threads = m_chunked ? m_chunked->threads() : 1;
    }
    return 0;
}

bool Encoder::configure(std::string& error) {
    m_lameSetup = LameSetup{m_settings, m_rate, m_channels, m_framesTotal, 0};
    m_lame = OpenLame(m_lameSetup, error);
    m_bitrate = m_lameSetup.bitrate;
    return m_lame != nullptr;
}

bool Encoder::writeOutput(const unsigned char* data, int bytes) {
    std::string err;
    if (bytes > 0 && !m_out.write(data, std::size_t(bytes), err)) {
        failOutput(err);
        return false;
    }
    m_bytesWritten += bytes;
    return true;
}

int Encoder::step() {
    if (m_state != State::Encoding)
        return m_state == State::Finished ? 0 : -1;
    if (m_stopRequested.load()) {
        fail("stopped", VADAV_FAILURE_STOPPED);
        return -1;
    }
    if (m_chunked)
        return stepChunks();
    const int channels = m_channels;
    long got = 0;
    int bytes = 0;
    if (m_useSound) {
        got = m_sound.read(m_samples.data(), kBlockFrames);
        if (got < 0) {
            failInput(m_settings.input + ": " + m_sound.error(), VADAV_FAILURE_INPUT);
            return -1;
        }
        for (long i = 0; i < got; ++i) {
            m_leftFloat[std::size_t(i)] = m_samples[std::size_t(i * channels)];
            m_rightFloat[std::size_t(i)] = m_samples[std::size_t(i * channels + channels - 1)];
        }
        // The probe measures against what libmp3lame was given, in its own 32-bit form.
        for (std::size_t i = 0; i < std::size_t(got) * std::size_t(channels); ++i)
            m_interleaved[i] = ToInt32(m_samples[i]);
        // Floats go in as they are: a 24-bit or float recording keeps its precision.
        bytes = lame_encode_buffer_ieee_float(m_lame, m_leftFloat.data(), m_rightFloat.data(),
                                              int(got), m_mp3.data(), int(m_mp3.size()));
    } else {
        got = m_reader.readFrames(m_interleaved.data(), kBlockFrames);
        if (got < 0) {
            failInput(m_settings.input + ": " + m_reader.error(), VADAV_FAILURE_INPUT,
                      m_reader.sysError());
            return -1;
        }
        for (long i = 0; i < got; ++i) {
            m_left[std::size_t(i)] = m_interleaved[std::size_t(i * channels)];
            m_right[std::size_t(i)] = m_interleaved[std::size_t(i * channels + channels - 1)];
        }
        bytes = lame_encode_buffer_int(m_lame, m_left.data(), m_right.data(), int(got),
                                       m_mp3.data(), int(m_mp3.size()));
    }
    if (bytes < 0) {
        fail("libmp3lame failed to encode (error " + std::to_string(bytes) + ")",
             VADAV_FAILURE_ENCODER);
        return -1;
    }
    if (!writeOutput(m_mp3.data(), bytes))
        return -1;
    m_probe.addInput(m_interleaved.data(), got);
    m_probe.addOutput(m_mp3.data(), std::size_t(bytes));
    m_framesRead += got;
    if (got == 0 || m_framesRead >= m_framesTotal)
        m_state = State::Finished;
    publish(false);
    return m_state == State::Finished ? 0 : 1;
}

int Encoder::end() {
    if (m_state == State::Idle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.empty())
            m_error = "no encoding to end";
        return 1;
    }
    if (m_stopRequested.load()) {
        fail("stopped", VADAV_FAILURE_STOPPED);
        return 1;
    }
    if (m_state != State::Finished) {
        fail("ended before all input was encoded");
        return 1;
    }
    if (m_chunked) {
        std::string why;
        if (writeTag(why))
            return commitOutput();
        if (why.empty())
            return failTag();
        fail(m_settings.output + ": " + why, VADAV_FAILURE_ENCODER);
        return 1;
    }
    const int bytes = lame_encode_flush(m_lame, m_mp3.data(), int(m_mp3.size()));
    if (bytes < 0) {
        fail("libmp3lame failed to finish (error " + std::to_string(bytes) + ")",
             VADAV_FAILURE_ENCODER);
        return 1;
    }
    if (!writeOutput(m_mp3.data(), bytes))
        return 1;
    m_probe.addOutput(m_mp3.data(), std::size_t(bytes));

    // The tag frame learns the true frame count, delay and padding only now. libmp3lame wrote
    // its blank one first, right after our ID3v2 tag.
    std::vector<unsigned char> tag(lame_get_lametag_frame(m_lame, nullptr, 0));
    if (!tag.empty())
        tag.resize(lame_get_lametag_frame(m_lame, tag.data(), tag.size()));
    if (!tag.empty() && !overwrite(m_id3Bytes, tag))
        return failTag();
    return commitOutput();
}

int Encoder::failTag() {
    const int e = errno;
    fail("cannot write the tag of " + m_settings.output + ": " + std::strerror(e),
         VADAV_FAILURE_OUTPUT, e);
    return 1;
}

int Encoder::commitOutput() {
    // Read from one open file throughout, the MP3 is of the recording that file held; if the
    // name now means another file (or this one rewritten), that MP3 must not take its place.
    if (failIfInputChanged())
        return 1;
    std::string err;
    if (!m_out.commit(err)) {
        failOutput(err);
        return 1;
    }
    publish(true);
    noteShortInput();
    for (const std::string& note : m_tags.notes)
        m_notes += note + "\n";
    release();
    return 0;
}

void Encoder::publish(bool finished) {
    const int outRate = lame_get_out_samplerate(m_lame);
    // With several threads, the chunks' own counts: the joined stream lags behind them.
    int frames = 0;
    std::int64_t samplesDone = m_framesRead;
    std::int64_t averageFrames = m_probe.audioFrames();
    std::int64_t averageBytes = m_probe.audioBytes();
    if (m_chunked) {
        frames = int(finished ? std::int64_t(m_frameOffsets.size()) : m_chunked->framesMade());
        samplesDone = finished ? m_framesTotal : m_chunked->inputDone();
        averageFrames = m_chunked->framesMade();
        averageBytes = m_chunked->bytesMade();
    } else {
        frames = lame_get_frameNum(m_lame);
    }
    double average = 0.0;
    if (m_settings.vbrLevel > 0 && averageFrames > 0 && outRate > 0) {
        const double seconds = double(averageFrames) * m_probe.samplesPerFrame() / double(outRate);
        average = double(averageBytes) * 8.0 / seconds / 1000.0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.samplesDone = samplesDone;
    m_status.percent =
        m_framesTotal > 0 ? int(samplesDone * 100 / m_framesTotal) : (finished ? 100 : 0);
    if (finished)
        m_status.percent = 100;
    m_status.mp3Bytes = m_bytesWritten;
    m_status.framesDone = frames;
    m_status.errorRate = float(m_probe.errorRate());
    // The recording reader keeps its count from an earlier file until it opens the next.
    m_replaced = m_useSound ? m_sound.replacedSamples() : 0;
    m_status.averageKbps = float(average);
    if (finished) {
        m_status.running = 0;
        m_status.elapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    }
}

void Encoder::noteShortInput() {
    if (m_inputPromised <= m_inputHeld && !m_inputUnwritten)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shortPromised = m_inputUnwritten ? 0 : m_inputPromised;
    m_shortEncoded = m_inputHeld;
    m_shortRate = m_inputRate;
    m_shortUnwritten = m_inputUnwritten;
}

bool Encoder::shortInput(std::int64_t& promised, std::int64_t& encoded, int& sampleRate) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shortPromised == 0 && !m_shortUnwritten)
        return false;
    promised = m_shortPromised;
    encoded = m_shortEncoded;
    sampleRate = m_shortRate;
    return true;
}

int Encoder::bitrate(int& asked) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    asked = m_askedKbps;
    return m_usedKbps;
}

std::int64_t Encoder::replacedSamples() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replaced;
}

int Encoder::status(vadav_status& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_status;
    if (out.running)
        out.elapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (out.active) {
        const long seconds = long(out.elapsedSeconds);
        std::snprintf(out.timeText, sizeof out.timeText, "%02ld:%02ld", seconds / 60, seconds % 60);
        std::snprintf(out.progressText, sizeof out.progressText, "%04d %2d%%", out.framesDone,
                      out.percent);
    }
    return out.active;
}

}  // namespace vadav
