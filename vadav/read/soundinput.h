// Any recording libsndfile reads (every PCM and float WAV, RF64, Wave64, AIFF/AIFC, FLAC),
// delivered as floats at a sample rate MP3 has, in mono or stereo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "vadav/read/fileidentity.h"
#include "vadav/read/stereofold.h"

struct sf_private_tag;
struct soxr;

namespace vadav {

struct PatchedFile;

// What a recording holds, as its own header says.
struct SoundFormat {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;          // bits of one sample as stored: 8, 16, 24, 32 or 64; 0 when unknown
    bool isFloat = false;  // IEEE float samples
    // The coding's name when it is neither PCM nor float ("IMA ADPCM", "\u00b5-law"); empty
    // otherwise. Such codings have no sample width of their own worth showing.
    const char* coding = "";
    std::int64_t frames = 0;
};

// Reads the header of the recording at path. False with error set when libsndfile cannot
// read it.
bool ReadSoundFormat(const char* path, SoundFormat& format, std::string& error);

// The MP3 sample rate a recording of the given rate becomes: rates MP3 has stay, others up to
// 48 kHz go to the nearest MP3 rate (47,999 Hz to 48 kHz, 37,800 to 32), higher ones to the
// rate of the same family at or below (88.2 and 176.4 kHz to 44.1, 64, 96 and 192 kHz to 48),
// and anything below 8 kHz to 8.
int Mp3RateFor(int sampleRate);

// Opens a recording and converts it block by block: more than two channels folded to
// stereo, then resampled (libsoxr, high quality) when its rate is not one MP3 has. The output
// holds exactly the input's duration at the new rate.
class SoundInput {
public:
    SoundInput();
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    // False with error() set when the file cannot be read.
    bool open(const char* path);
    // Opens the file other has open (not its path, which may name another file by now), as
    // other opened it, at its start. False with error() set when it cannot.
    bool openSame(const SoundInput& other);
    void close();

    const SoundFormat& format() const { return m_format; }
    // The file as it was when opened.
    const FileIdentity& identity() const { return m_identity; }
    int outputRate() const { return m_outRate; }
    int outputChannels() const { return m_outChannels; }
    std::int64_t outputFrames() const { return m_outFrames; }
    bool folded() const { return m_format.channels > 2; }
    bool resampled() const { return m_resampler != nullptr; }
    const std::string& error() const { return m_error; }
    // The system's error number when the file could not be opened at all, else 0.
    int sysError() const { return m_sysError; }

    // Reads up to maxFrames output frames, interleaved, full scale -1..1. Returns the frames
    // read: 0 once all output was delivered, -1 when the file could not be read to its end.
    long read(float* out, long maxFrames);
    // Moves to the given output frame (at most the end); the next read starts there. A
    // resampled stream restarts its resampler a little earlier, at an input frame that falls
    // exactly on an output frame, and reads up to the frame asked for, so the resampler's own
    // delay is filled with the sound before it: from there on the output matches the whole
    // stream's within the resampler's rounding.
    bool seekOutput(std::int64_t frame);
    // Samples read so far that were not numbers (NaN or infinite) and were read as silence.
    std::int64_t replacedSamples() const { return m_replaced; }

private:
    long readInput(long frames);
    bool setUp();

    std::unique_ptr<PatchedFile> m_source;  // what libsndfile reads m_file from
    sf_private_tag* m_file = nullptr;
    soxr* m_resampler = nullptr;
    SoundFormat m_format;
    FileIdentity m_identity;
    std::string m_error;
    int m_sysError = 0;
    int m_outRate = 0;
    int m_outChannels = 0;
    std::int64_t m_outFrames = 0;
    std::int64_t m_outDone = 0;
    std::int64_t m_inDone = 0;
    std::int64_t m_replaced = 0;
    bool m_inputEnded = false;
    std::vector<FoldWeights> m_fold;
    std::vector<float> m_raw;     // as read, all channels
    std::vector<float> m_folded;  // at most two channels, before resampling
    std::size_t m_foldedStart = 0;
    std::size_t m_foldedFrames = 0;
};

}  // namespace vadav
