// One encoding of a WAV file into an MP3 file, driven block by block.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vadav/args.h"
#include "vadav/encode/chunked.h"
#include "vadav/encode/errorprobe.h"
#include "vadav/encode/lamesetup.h"
#include "vadav/read/blockframes.h"
#include "vadav/read/fileidentity.h"
#include "vadav/read/soundinput.h"
#include "vadav/read/soundtags.h"
#include "vadav/read/wavfile.h"
#include "vadav/vadav.h"
#include "vadav/write/partfile.h"

struct lame_global_struct;

namespace vadav {

// A sample of -1..1 as a left-justified 32-bit one, clipped: the form the error probe reads.
std::int32_t ToInt32(float v);

// Why a recording without sound is refused.
inline constexpr const char* kNoSoundReason = "holds no sound (0 samples)";

// Why the recording at path cannot be encoded, as far as its header tells ("" when it can):
// the reader's reason, more channels than the WAV reader takes, or no sound at all. anyInput
// judges as -ia does.
std::string SoundProblem(const std::string& path, bool anyInput);

// begin() parses the arguments and opens the input and a temporary output; each step()
// encodes one block of input; end() finishes the file or throws it away. The steps of one
// encoding may run on different threads one after another; stop() and status() may be called
// from any thread at any time.
class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Parses the arguments and opens input and output. 0 on success, else nonzero with
    // error() set; a failed begin leaves nothing behind and needs no end().
    int begin(int argc, const char* const* argv);

    // Encodes the next block: 1 more to do, 0 all input encoded, negative failed or stopped.
    int step();

    // Finishes the file after all input was encoded (0), otherwise removes the temporary file
    // and returns nonzero.
    int end();

    // begin, all steps and end.
    int run(int argc, const char* const* argv);

    // Makes the next step fail. A stop that comes while nothing runs is forgotten at begin.
    void stop();

    // Copies the current figures into status; returns status.active.
    int status(vadav_status& status) const;

    // The reason of the last failure, "" after a success. Valid until the next begin.
    const char* error() const;
    // Its kind (a vadav_failure value) and the system's error number behind it, or 0.
    int failure(int& sysError) const;

    // After an end() that completed the file: true when the WAV file held fewer frames than
    // its header promised (what it held was encoded); promised and encoded are then those
    // counts, sampleRate the input's. False before, during and after a failed encoding.
    // Also true when the header's data size was never written (0) and what followed the
    // header was encoded: promised is then 0.
    bool shortInput(std::int64_t& promised, std::int64_t& encoded, int& sampleRate) const;
    // After an end() that completed the file: what of the source's tags was cut or left out,
    // one line a note; "" otherwise. Valid until the next begin.
    const char* notes() const { return m_notes.c_str(); }

    // The bitrate (or variable bitrate's cap) of the current or last encoding, and in asked
    // the one the arguments gave: lower when the MP3's rate cannot carry that. 0 before any.
    int bitrate(int& asked) const;
    // Samples of the current or last encoding that were not numbers and went in as silence.
    std::int64_t replacedSamples() const;

    // Threads the next encodings may use: 1 (the default) encodes on the calling thread
    // alone, 0 means one per core. The bytes do not depend on it; a file of one chunk uses one.
    void setThreads(int threads) { m_threadsWanted = threads; }
    // MP3 frames per chunk of the next encodings; 0 never cuts. Anything but the default
    // changes the bytes: it is there for tests and benchmarks.
    void setChunkFrames(std::int64_t frames) { m_chunkFrames = frames; }

    // Where the chunks of the last encoding met, in audio frames; empty when the file was not
    // cut.
    std::vector<std::int64_t> seams() const { return m_seams; }

private:
    enum class State { Idle, Encoding, Finished };

    // Opens the input; on failure error says why, kind is a VADAV_FAILURE_* and sysError the
    // system's error number, if any.
    bool openInput(std::string& error, int& kind, int& sysError);
    int stepSound();
    bool configure(std::string& error);
    bool startChunks(const std::vector<std::int64_t>& starts, int threads, std::string& error);
    int stepChunks();
    bool writeChunked(const unsigned char* data, std::size_t bytes);
    bool writeTag(std::string& why);
    bool overwrite(std::int64_t offset, const std::vector<unsigned char>& bytes);
    // end()'s last steps: the tag that could not be written, as a failure with the system's
    // reason (1); and the whole file taking its name, with the final figures (0, or 1 when it
    // cannot).
    int failTag();
    int commitOutput();
    bool writeOutput(const unsigned char* data, int bytes);
    void fail(const std::string& reason, int kind = VADAV_FAILURE_OTHER, int sysError = 0);
    // A failure of the MP3 file being written, with the kind and cause it had.
    void failOutput(const std::string& reason);
    // A failure to read the input; reported as the input having changed or gone when its path
    // no longer names the file opened, since that is the likelier cause.
    void failInput(const std::string& reason, int kind, int sysError = 0);
    // Fails the encoding when the input's path no longer names the file that was read (true).
    bool failIfInputChanged();
    void release();
    void publish(bool finished);
    void noteShortInput();

    EncodeSettings m_settings;
    WavReader m_reader;
    // A recording the WAV reader does not take, when any input is allowed.
    SoundInput m_sound;
    bool m_useSound = false;
    // What libmp3lame is given, from whichever reader: rate, channels, frames; and the tags,
    // which go into the ID3v2 tag in front of the stream (m_id3Bytes long, 0 without one).
    int m_rate = 0;
    int m_channels = 0;
    SoundTags m_tags;
    std::int64_t m_id3Bytes = 0;
    // A WAV cut short: the frames its header promises and those it holds, at its own rate.
    // The input file as it was opened, to tell at the end whether its path still names it.
    FileIdentity m_inputIdentity;
    std::int64_t m_inputPromised = 0;
    std::int64_t m_inputHeld = 0;
    int m_inputRate = 0;
    bool m_inputUnwritten = false;  // the header's data size was 0, the file held sound
    // What libmp3lame is given, and the bitrate it got.
    LameSetup m_lameSetup;
    int m_bitrate = 0;
    PartFile m_out;
    ErrorProbe m_probe;
    lame_global_struct* m_lame = nullptr;
    State m_state = State::Idle;
    std::atomic<bool> m_stopRequested{false};

    std::vector<std::int32_t> m_interleaved;
    std::vector<int> m_left;
    std::vector<int> m_right;
    std::vector<float> m_samples;  // of the recording, interleaved
    std::vector<float> m_leftFloat;
    std::vector<float> m_rightFloat;
    std::vector<unsigned char> m_mp3;
    std::int64_t m_framesTotal = 0;
    std::int64_t m_framesRead = 0;
    std::int64_t m_bytesWritten = 0;

    // A file cut into chunks encoded by several threads.
    int m_threadsWanted = 1;
    std::int64_t m_chunkFrames = kChunkFrames;
    std::unique_ptr<ChunkedEncoding> m_chunked;
    std::string m_writeError;                  // of the joined stream's writer
    std::int64_t m_tagFileOffset = -1;         // where the tag frame lies in the file
    std::vector<std::int64_t> m_frameOffsets;  // of the audio frames, from the tag frame
    unsigned m_musicCrc = 0;
    std::vector<std::int64_t> m_seams;

    // Shared with the threads that ask for status or the error text.
    mutable std::mutex m_mutex;
    vadav_status m_status{};
    std::chrono::steady_clock::time_point m_started;
    std::string m_error;
    int m_failure = VADAV_FAILURE_NONE;
    int m_failureErrno = 0;
    // Of the last completed file whose input was cut short: frames promised and encoded.
    std::int64_t m_shortPromised = 0;
    std::int64_t m_shortEncoded = 0;
    int m_shortRate = 0;
    bool m_shortUnwritten = false;
    int m_askedKbps = 0;
    int m_usedKbps = 0;
    std::int64_t m_replaced = 0;
    std::string m_notes;  // set on the encoding's own thread only: begin and end
};

}  // namespace vadav
