// The samples a FLAC stream holds by its frames, whatever its STREAMINFO says.
#pragma once

#include <cstdint>
#include <vector>

namespace vadav {

// The samples a FLAC stream really holds, from its last frame, or -1 when that cannot be
// told (no frame found at the end, something appended after it). STREAMINFO's count is
// written by the encoder and can be short of the frames (an edit, a broken tool); libsndfile
// would stop at it.
std::int64_t FlacSamplesHeld(int fd, std::int64_t fileSize);

// The file offsets of the type bytes of the FLAC stream's Vorbis comment and picture blocks
// whose inner lengths run past their block (a count of 0xFFFFFFFF, a damaged picture). The
// decoder gives up on the whole stream at such a block, though the sound after it is whole;
// calling it padding instead lets the sound be read.
std::vector<std::int64_t> FlacBrokenBlocks(int fd, std::int64_t fileSize);

}  // namespace vadav
