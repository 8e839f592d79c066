// Which reader takes the input: the WAV reader what it can, libsndfile the rest.

#include "vadav/encoder.h"

#include <cstdint>

namespace vadav {

std::string SoundProblem(const std::string& path, bool anyInput) {
    WavInfo info;
    std::string error;
    if (ReadWavHeader(path.c_str(), info, error) && info.format == 1 &&
        (!anyInput || (info.channels <= 2 && IsMp3SampleRate(info.sampleRate)))) {
        if (info.channels > 2)
            return std::to_string(info.channels) + " channels; only mono and stereo can be encoded";
        return info.frames == 0 ? kNoSoundReason : "";
    }
    if (!anyInput)
        return error.empty() ? "not PCM" : error;
    SoundFormat format;
    if (!ReadSoundFormat(path.c_str(), format, error))
        return error;
    const std::int64_t rate = Mp3RateFor(format.sampleRate);
    const std::int64_t frames = (format.frames * rate + format.sampleRate / 2) / format.sampleRate;
    return frames <= 0 ? kNoSoundReason : "";
}

// Opens the input: the WAV reader takes what it can (every file when only WAV is allowed),
// so a file it reads gives the same MP3 whatever the input setting; libsndfile takes the rest.
bool Encoder::openInput(std::string& error, int& kind, int& sysError) {
    m_useSound = false;
    m_inputIdentity = FileIdentity();
    m_inputPromised = m_inputHeld = 0;
    m_inputRate = 0;
    m_inputUnwritten = false;
    m_tags = SoundTags();
    const char* path = m_settings.input.c_str();
    if (m_reader.open(path)) {
        const WavInfo& info = m_reader.info();
        const bool mp3Ready =
            info.channels >= 1 && info.channels <= 2 && IsMp3SampleRate(info.sampleRate);
        if (!m_settings.anyInput || mp3Ready) {
            if (info.channels < 1 || info.channels > 2) {
                error = std::to_string(info.channels) +
                        " channels; only mono and stereo can be encoded";
                return false;
            }
            m_rate = info.sampleRate;
            m_channels = info.channels;
            m_framesTotal = std::int64_t(info.frames);
            m_tags = ReadSoundTags(path, info.infoTags);
            m_inputPromised = std::int64_t(info.promisedFrames);
            m_inputHeld = std::int64_t(info.frames);
            m_inputRate = info.sampleRate;
            m_inputIdentity = m_reader.identity();
            m_inputUnwritten = info.sizeUnwritten;
            return true;
        }
        m_reader.close();
    } else if (!m_settings.anyInput) {
        // A file the system would not give (missing, no permission) or one that is no audio
        // the library takes.
        error = m_reader.error();
        sysError = m_reader.sysError();
        kind = sysError != 0 ? VADAV_FAILURE_INPUT : VADAV_FAILURE_FORMAT;
        return false;
    }
    if (!m_sound.open(path)) {
        error = m_sound.error();
        sysError = m_sound.sysError();
        kind = sysError != 0 ? VADAV_FAILURE_INPUT : VADAV_FAILURE_FORMAT;
        return false;
    }
    m_useSound = true;
    m_inputIdentity = m_sound.identity();
    m_rate = m_sound.outputRate();
    m_channels = m_sound.outputChannels();
    m_framesTotal = m_sound.outputFrames();
    // A WAV's LIST/INFO texts, as the WAV reader would have found them.
    WavInfo header;
    std::string ignored;
    const bool wav = ReadWavHeader(path, header, ignored);
    // FLAC's Vorbis comments and pictures, AIFF's text and ID3 chunks, a WAV's INFO texts
    // and id3 chunk.
    m_tags = ReadSoundTags(path, wav ? header.infoTags : decltype(header.infoTags)());
    // libsndfile too encodes what a cut WAV holds; the caller hears of it as from the WAV reader.
    m_inputHeld = m_sound.format().frames;
    m_inputPromised = wav && header.frames == std::uint64_t(m_inputHeld)
                          ? std::int64_t(header.promisedFrames)
                          : m_inputHeld;
    m_inputRate = m_sound.format().sampleRate;
    m_inputUnwritten = wav && header.sizeUnwritten && header.frames == std::uint64_t(m_inputHeld);
    return true;
}

}  // namespace vadav
