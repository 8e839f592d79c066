// The quick look at one entry of a folder being listed: its Info cell and its status.
#pragma once

#include <string>

#include <sys/stat.h>

namespace qar {

// What the list shows of one file before the encoder library is asked anything.
struct WavFacts {
    std::string info;  // the Info cell
    struct stat st {};
    bool haveStat = false;
};

// The Info cell and the status of the entry name of the open folder dirFd (whose path is
// folder). A plain PCM WAV costs an open, a status query, one read and a close; anything
// unusual is left to the encoder library. anyInput as for FolderScan.
WavFacts ExamineWav(int dirFd, const std::string& folder, const std::string& name, bool anyInput);

}  // namespace qar
