#include "vadav/encode/lamesetup.h"

#include <lame/lame.h>

#include <cstdarg>
#include <cstdio>
#include <string>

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

lame_global_struct* OpenLame(LameSetup& setup, std::string& error) {
    setup.bitrate = setup.settings.bitrate;
    int refusedOutRate = 0;
    lame_global_struct* lame = MakeLame(setup, true, error, refusedOutRate);
    if (lame == nullptr && refusedOutRate > 0) {
        // A bitrate the MP3's rate cannot carry (192 kbit/s for a 22.05 kHz voice memo, the
        // default 128 for 8 kHz) gives way to the highest one it can, and the caller is told.
        const int lower = HighestBitrateFor(refusedOutRate, setup.settings.bitrate);
        if (lower > 0 && lower != setup.bitrate) {
            setup.bitrate = lower;
            lame = MakeLame(setup, true, error, refusedOutRate);
        }
    }
    return lame;
}

lame_global_struct* MakeLame(const LameSetup& setup, bool first, std::string& error,
                             int& refusedOutRate) {
    refusedOutRate = 0;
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
    lame_set_in_samplerate(lame, setup.rate);
    lame_set_num_channels(lame, setup.channels);
    lame_set_num_samples(lame, static_cast<unsigned long>(setup.frames));
    // Keep the input's sample rate where MP3 has it: libmp3lame would otherwise pick a lower
    // one for low bitrates and VBR qualities, and a 44.1 kHz WAV should give a 44.1 kHz MP3.
    if (IsMp3SampleRate(setup.rate))
        lame_set_out_samplerate(lame, setup.rate);
    lame_set_findReplayGain(lame, 0);
    lame_set_quality(lame, LameQuality(setup.settings.quickmode));
    if (setup.channels == 1) {
        lame_set_mode(lame, MONO);
    } else if (setup.settings.stereo == StereoMode::Stereo) {
        lame_set_mode(lame, STEREO);
    } else {
        lame_set_mode(lame, JOINT_STEREO);
        lame_set_force_ms(lame, setup.settings.stereo == StereoMode::JointForcedMs ? 1 : 0);
    }
    const bool vbr = setup.settings.vbrLevel > 0;
    if (vbr) {
        lame_set_VBR(lame, vbr_mtrh);
        EncodeSettings settings = setup.settings;
        settings.bitrate = setup.bitrate;
        lame_set_VBR_quality(lame, float(LameVbrQuality(settings)));
        lame_set_VBR_max_bitrate_kbps(lame, setup.bitrate);
    } else {
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, setup.bitrate);
    }

    // The ID3v2 tag is ours, written in front of the stream; libmp3lame writes only the tag
    // frame (Xing/LAME: length, delay and padding), and that for the first chunk alone.
    lame_set_write_id3tag_automatic(lame, 0);
    if (!first)
        lame_set_bWriteVbrTag(lame, 0);

    if (lame_init_params(lame) < 0) {
        error = "libmp3lame cannot encode " + std::to_string(setup.rate) + " Hz " +
                (setup.channels == 1 ? "mono" : "stereo") + " with these settings";
        return nullptr;
    }
    // libmp3lame quietly rounds a bitrate the chosen MPEG version does not have to a
    // neighbour, up or down, and does so for the variable-bitrate cap as well; a file of
    // another bitrate (or cap) than the one chosen is a failure here, the same one either way.
    const int outRate = lame_get_out_samplerate(lame);
    const int used = vbr ? lame_get_VBR_max_bitrate_kbps(lame) : lame_get_brate(lame);
    if (used != setup.bitrate) {
        error = FormatKbpsProblem(setup.bitrate, outRate, setup.rate);
        refusedOutRate = outRate;
        return nullptr;
    }
    lame_t made = lame;
    lame = nullptr;
    return made;
}

}  // namespace vadav
