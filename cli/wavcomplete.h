// Whether a WAV or AIFF file is whole: its header's sizes agree with the file's length.
#pragma once

#include <cstdint>
#include <string>

namespace qar {

enum class WavLength {
    Whole,       // the RIFF size and the data chunk agree with the file's length
    Unfinished,  // sizes still 0 or 0xFFFFFFFF, or short of (or beyond) the file's length
    // Neither a RIFF/WAVE nor a FORM/AIFF header (FLAC, RF64, anything else): its settle
    // time alone says it is whole, and the encoder's own check names what is wrong with it.
    NotChecked,
};

// Recorders write the sizes last, so a file whose header does not yet add up to its length
// is still being written (or was cut short).
WavLength CheckWavLength(const std::string& path);
// The same, on the first bytes of a file of fileSize bytes (for a file read elsewhere).
WavLength CheckWavLength(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);

}  // namespace qar
