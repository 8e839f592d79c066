// The samples a FLAC stream holds by its frames, whatever its STREAMINFO says.
#pragma once

#include <cstdint>

namespace vadav {

// The samples a FLAC stream really holds, from its last frame, or -1 when that cannot be
// told (no frame found at the end, something appended after it). STREAMINFO's count is
// written by the encoder and can be short of the frames (an edit, a broken tool); libsndfile
// would stop at it.
std::int64_t FlacSamplesHeld(int fd, std::int64_t fileSize);

}  // namespace vadav
