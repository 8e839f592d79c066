#include "vadav/encode/settings.h"

#include <algorithm>
#include <iterator>

namespace vadav {

namespace {

// Every bitrate any Layer III stream can carry; which of them a given sample rate allows is
// libmp3lame's to say once it has chosen the output rate.
constexpr int kLayer3Bitrates[] = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                                   96, 112, 128, 144, 160, 192, 224, 256, 320};

// Typical average bitrate of LAME's VBR qualities V0..V9 on 44.1 kHz stereo music, as LAME
// documents them; -ca compares them with the nominal bitrate.
constexpr int kTypicalVbrKbps[10] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};

// Each bit-saving level lowers the VBR quality by half a step: level 4 ("large") costs two
// whole steps, so the default level 3 with bit saving 3 stays near the nominal 128 kbit/s
// instead of dropping to the small-file end of the scale.
constexpr double kBitSavingStep = 0.5;
constexpr int kWorstLameVbrQuality = 9;

}  // namespace

bool IsMp3SampleRate(int hz) {
    constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(kRates), std::end(kRates), hz) != std::end(kRates);
}

int HighestBitrateFor(int mp3Rate, int kbps) {
    // MPEG-1 (32 to 48 kHz) runs from 32 to 320 kbit/s, MPEG-2 (16 to 24 kHz) from 8 to 160,
    // and MPEG-2.5 (8 to 12 kHz) from 8 to 64 in libmp3lame's tables.
    static const int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kMpeg25[] = {8, 16, 24, 32, 40, 48, 56, 64};
    const int* begin = kMpeg1;
    const int* end = std::end(kMpeg1);
    if (mp3Rate < 16000) {
        begin = kMpeg25;
        end = std::end(kMpeg25);
    } else if (mp3Rate < 32000) {
        begin = kMpeg2;
        end = std::end(kMpeg2);
    }
    // Above the table the top is the nearest the rate allows; a bitrate inside it that the
    // table lacks (144 for 44.1 kHz) was never meant for this rate and stays refused.
    if (kbps > end[-1])
        return end[-1];
    return std::find(begin, end, kbps) != end ? kbps : 0;
}

bool IsLayer3Bitrate(int kbps) {
    return std::find(std::begin(kLayer3Bitrates), std::end(kLayer3Bitrates), kbps) !=
           std::end(kLayer3Bitrates);
}

int LameQuality(int quickmode) {
    switch (quickmode) {
        case 0:
            return 2;
        case 1:
            return 5;
        default:
            return 7;
    }
}

double TypicalVbrKbps(double quality) {
    const int whole = std::clamp(int(quality), 0, kWorstLameVbrQuality);
    if (whole >= kWorstLameVbrQuality)
        return kTypicalVbrKbps[kWorstLameVbrQuality];
    const double part = quality - whole;
    return kTypicalVbrKbps[whole] + part * (kTypicalVbrKbps[whole + 1] - kTypicalVbrKbps[whole]);
}

int AutoBitSavingSteps(int vbrLevel, int bitrate) {
    const double base = 10 - 2 * vbrLevel;
    int steps = 0;
    while (steps < kMaxBitSaving && base + kBitSavingStep * steps < kWorstLameVbrQuality &&
           TypicalVbrKbps(base + kBitSavingStep * steps) > bitrate)
        ++steps;
    return steps;
}

double LameVbrQuality(const EncodeSettings& settings) {
    const int steps = settings.bitcutAuto ? AutoBitSavingSteps(settings.vbrLevel, settings.bitrate)
                                          : settings.bitcut;
    return std::min<double>(kWorstLameVbrQuality,
                            10 - 2 * settings.vbrLevel + kBitSavingStep * steps);
}

}  // namespace vadav
