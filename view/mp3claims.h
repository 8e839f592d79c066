// The MP3 files a run's jobs write, so that no two jobs of a run write one file.
#pragma once

#include <map>
#include <string>

namespace qar {

// Two WAV files whose derived MP3 paths are the same (a.wav and a.WAV both give a.mp3) would
// each replace the other's MP3, and the run would still count both as encoded. The first in
// list order keeps the file; the others are left out and named.
class Mp3Claims {
public:
    // Takes mp3 for wav. nullptr when nothing had taken it; else the WAV path that took it
    // first, and wav must not be encoded into it.
    const std::string* Claim(const std::string& mp3, const std::string& wav);

private:
    std::map<std::string, std::string> m_owners;  // MP3 path -> the WAV encoded into it
};

}  // namespace qar
