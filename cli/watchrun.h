// qar-cli --watch: a normal run first, then every WAV file that appears, changes or is moved
// in below the folder is encoded once it is whole, until SIGINT or SIGTERM.
#pragma once

#include <cstddef>
#include <string>

#include "engine/encodeargs.h"

namespace qar {

struct WatchSettings {
    std::string folder;    // the source folder, resolved
    std::string outDir;    // resolved; empty: MP3 files next to their WAV files
    bool subdirs = false;  // the folders below too, including those made later
    bool all = false;      // the first run takes every file, and later every file that changes
    bool quiet = false;
    int jobs = 1;            // files encoded at once
    int threadsPerFile = 0;  // 0: a file started while others are idle gets their cores
    double settleSeconds = 5;
    double pollSeconds = 30;
};

// Runs until stopped. Returns the exit status: 130 for SIGINT, 0 for SIGTERM and SIGHUP,
// 2 when the folder cannot be entered, 1 when it is removed or moved later or standard output
// went away.
int RunWatch(const WatchSettings& settings, const EngineOptions& options);

}  // namespace qar
