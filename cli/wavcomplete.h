// Whether a WAV file is whole: its header's sizes agree with the file's length.
#pragma once

#include <cstdint>
#include <string>

namespace qar {

enum class WavLength {
    Whole,       // the RIFF size and the data chunk agree with the file's length
    Unfinished,  // sizes still 0 or 0xFFFFFFFF, or short of (or beyond) the file's length
    NotRiff,     // no RIFF/WAVE header at all: the encoder's own check names it
};

// Recorders write the sizes last, so a file whose header does not yet add up to its length
// is still being written (or was cut short).
WavLength CheckWavLength(const std::string& path);
// The same, on the first bytes of a file of fileSize bytes (for a file read elsewhere).
WavLength CheckWavLength(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);

}  // namespace qar
