// libmp3lame set up for an encoding: the settings, and the input as its reader delivers it.
#pragma once

#include <cstdint>
#include <string>

#include "vadav/encode/settings.h"

struct lame_global_struct;

namespace vadav {

// What libmp3lame is set up for.
struct LameSetup {
    EncodeSettings settings;
    int rate = 0;             // of the input, in Hz
    int channels = 0;         // of the input: 1 or 2
    std::int64_t frames = 0;  // of the input
    int bitrate = 0;          // kbit/s (variable bitrate's cap): the settings' or a lower one
};

// The encoder of a file (the first, when it is cut into chunks): at the settings' bitrate or,
// when the MP3's rate cannot carry it, at the highest one it can; setup.bitrate says which.
// nullptr with the reason in error.
lame_global_struct* OpenLame(LameSetup& setup, std::string& error);

// An encoder for setup at setup.bitrate. The first one writes the tag frame; the others encode
// the later chunks of a file cut for several threads, which carry none. nullptr with the
// reason in error, and in refusedOutRate the MP3 rate that could not carry the bitrate when
// that was the reason (else 0).
lame_global_struct* MakeLame(const LameSetup& setup, bool first, std::string& error,
                             int& refusedOutRate);

}  // namespace vadav
