// What an encoding asks for (bitrate, quality, stereo, variable bitrate) and what that asks of
// libmp3lame.
#pragma once

#include <string>

namespace vadav {

// The highest -vN and -cN.
inline constexpr int kMaxVbrLevel = 5;
inline constexpr int kMaxBitSaving = 4;

enum class StereoMode {
    Stereo,         // -ms: left and right coded apart
    Joint,          // -mj: libmp3lame picks left/right or mid/side per frame
    JointForcedMs,  // -mJ: joint stereo with mid/side in every frame
};

// What one argument vector asks for. Options that are absent keep these defaults.
struct EncodeSettings {
    int bitrate = 128;  // -b: kbps; the constant bitrate, or the cap of a variable one
    int quickmode = 1;  // -q0 quality, -q1 normal, -q2 speed, -q3 high speed
    StereoMode stereo = StereoMode::Joint;
    int vbrLevel = 0;         // -vN: 0 constant bitrate, 1 (smallest files) .. 5 (best sound)
    int bitcut = 0;           // -cN: 0..4 extra steps down the variable-bitrate quality
    bool bitcutAuto = false;  // -ca: steps chosen from the bitrate
    bool mmx = false;         // -d1: accepted; libmp3lame picks its CPU code by itself
    bool anyInput = false;    // -ia: any recording libsndfile reads; -ic (default): WAV only
    std::string input;
    std::string output;
};

// True when kbps is a bitrate of MPEG-1, MPEG-2 or MPEG-2.5 Layer III.
bool IsLayer3Bitrate(int kbps);

// The bitrate an MP3 of the sample rate mp3Rate uses for kbps: kbps when its MPEG version
// has it, the version's highest when kbps is above that (160 kbit/s for 16 to 24 kHz, 64 for
// 8 to 12 kHz), else 0 (a bitrate the version lacks within its range, or below its lowest).
int HighestBitrateFor(int mp3Rate, int kbps);

// True when hz is a sample rate of MPEG-1, MPEG-2 or MPEG-2.5 Layer III.
bool IsMp3SampleRate(int hz);

// LAME's quality (0 best .. 9 fastest) for a quality mode.
int LameQuality(int quickmode);

// LAME's variable-bitrate quality (0 best .. 9 smallest) for the settings: 10 - 2 * level, then
// half a step per bit-saving level, at most 9. Only meaningful when vbrLevel > 0.
double LameVbrQuality(const EncodeSettings& settings);

// The typical average bitrate of a LAME VBR quality (fractions interpolated).
double TypicalVbrKbps(double quality);

// The bit-saving levels -ca chooses: the fewest (0..4) that bring the typical average bitrate
// of the resulting VBR quality down to the nominal bitrate.
int AutoBitSavingSteps(int vbrLevel, int bitrate);

}  // namespace vadav
