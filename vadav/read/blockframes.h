// How much of a recording is read, and encoded, at a time.
#pragma once

namespace vadav {

// Input frames per block: about 0.1 s of 44.1 kHz sound, a few milliseconds of work, so a stop
// or a request for the figures is answered within one block.
inline constexpr long kBlockFrames = 4608;

}  // namespace vadav
