// libmp3lame set up for the settings and the input.

#include "vadav/encoder.h"

#include <lame/lame.h>

#include <cstdarg>
#include <cstdio>

namespace vadav {

namespace {

// libmp3lame writes notes and warnings to stderr unless told otherwise; failures reach the
// caller through our own messages.
void Quiet(const char*, va_list) {}

std::string FormatKbpsProblem(int kbps, int outRate, int inRate) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d kbps is not possible for %d Hz input (the MP3 would be %d Hz, which "
                  "does not allow it)",
                  kbps, inRate, outRate);
    return text;
}

}  // namespace

bool Encoder::configure(std::string& error) {
    m_bitrate = m_settings.bitrate;
    m_refusedOutRate = 0;
    m_lame = makeLame(true, error);
    if (m_lame == nullptr && m_refusedOutRate > 0) {
        // A bitrate the MP3's rate cannot carry (192 kbit/s for a 22.05 kHz voice memo, the
        // default 128 for 8 kHz) gives way to the highest one it can, and the caller is told.
        const int lower = HighestBitrateFor(m_refusedOutRate, m_settings.bitrate);
        if (lower > 0 && lower != m_bitrate) {
            m_bitrate = lower;
            m_lame = makeLame(true, error);
        }
    }
    return m_lame != nullptr;
}

// An encoder for the settings. The first one writes the ID3v2 tag and the tag frame; the
// others encode the later chunks of a file cut for several threads, which carry neither.
lame_global_struct* Encoder::makeLame(bool first, std::string& error) {
    lame_t lame = lame_init();
    if (lame == nullptr) {
        error = "libmp3lame cannot start (out of memory)";
        return nullptr;
    }
    struct Closer {
        lame_t& lame;
        ~Closer() {
            if (lame != nullptr)
                lame_close(lame);
        }
    } closer{lame};
    lame_set_errorf(lame, Quiet);
    lame_set_debugf(lame, Quiet);
    lame_set_msgf(lame, Quiet);
    lame_set_in_samplerate(lame, m_rate);
    lame_set_num_channels(lame, m_channels);
    lame_set_num_samples(lame, static_cast<unsigned long>(m_framesTotal));
    // Keep the input's sample rate where MP3 has it: libmp3lame would otherwise pick a lower
    // one for low bitrates and VBR qualities, and a 44.1 kHz WAV should give a 44.1 kHz MP3.
    if (IsMp3SampleRate(m_rate))
        lame_set_out_samplerate(lame, m_rate);
    lame_set_findReplayGain(lame, 0);
    lame_set_quality(lame, LameQuality(m_settings.qualityMode));
    if (m_channels == 1) {
        lame_set_mode(lame, MONO);
    } else if (m_settings.stereo == StereoMode::Stereo) {
        lame_set_mode(lame, STEREO);
    } else {
        lame_set_mode(lame, JOINT_STEREO);
        lame_set_force_ms(lame, m_settings.stereo == StereoMode::JointForcedMs ? 1 : 0);
    }
    const bool vbr = m_settings.vbrLevel > 0;
    if (vbr) {
        lame_set_VBR(lame, vbr_mtrh);
        EncodeSettings settings = m_settings;
        settings.bitrate = m_bitrate;
        lame_set_VBR_quality(lame, float(LameVbrQuality(settings)));
        lame_set_VBR_max_bitrate_kbps(lame, m_bitrate);
    } else {
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, m_bitrate);
    }

    // The ID3v2 tag is ours, written in front of the stream; libmp3lame writes only the tag
    // frame (Xing/LAME: length, delay and padding), and that for the first chunk alone.
    lame_set_write_id3tag_automatic(lame, 0);
    if (!first)
        lame_set_bWriteVbrTag(lame, 0);

    if (lame_init_params(lame) < 0) {
        error = "libmp3lame cannot encode " + std::to_string(m_rate) + " Hz " +
                (m_channels == 1 ? "mono" : "stereo") + " with these settings";
        return nullptr;
    }
    // libmp3lame quietly rounds a bitrate the chosen MPEG version does not have to a
    // neighbour, up or down, and does so for the variable-bitrate cap as well; a file of
    // another bitrate (or cap) than the one chosen is a failure here, the same one either way.
    const int outRate = lame_get_out_samplerate(lame);
    const int used = vbr ? lame_get_VBR_max_bitrate_kbps(lame) : lame_get_brate(lame);
    if (used != m_bitrate) {
        error = FormatKbpsProblem(m_bitrate, outRate, m_rate);
        m_refusedOutRate = outRate;
        return nullptr;
    }
    lame_t made = lame;
    lame = nullptr;
    return made;
}

}  // namespace vadav
