// Where a long file is cut into chunks, and where two chunks may meet: pure functions of the
// stream, which the chunk scheduler follows.
//
// Where the chunks lie depends on the input alone (its length in MP3 frames), never on the
// threads at hand: one thread encodes the chunks one after another, several encode them side
// by side, and both give the same bytes. Every decision below is made from frames, and a
// chunk's frames depend only on the audio from its encoder's first sample on.
//
// A chunk's encoder starts some frames early, on the audio before the chunk, so its
// psychoacoustic model and bit reservoir are settled when its first kept frame comes; those
// early frames are thrown away. Where two chunks meet (the seam) is chosen among the frames
// both encoded: the frame before the seam must end with the same window shape in both
// encodings (else the overlap of the two windows does not cancel), and the reservoir the
// earlier chunk leaves must hold the later chunk's main data that reach back before the seam,
// or at least let them catch up within a few frames. The candidates are tried in a fixed
// order, nearest the boundary first; the earlier chunk is encoded only as far as the
// candidate being tried needs, so little is encoded twice. If no frame qualifies before the
// next chunk's own seam could come, the earlier chunk's encoder goes on to the end of the file
// (always valid) and the chunks after it are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vadav/encode/layer3.h"

namespace vadav {

// The most MP3 frames a chunk has: about 53 s at 44.1 kHz. Each seam costs about 36 frames
// encoded twice (the later chunk's lead-in and the earlier one running a block past the
// seam), under 2% of a chunk, while 10 minutes still make a dozen chunks to share.
inline constexpr std::int64_t kChunkFrames = 2048;
// A stream is cut only when it is at least this much longer than one chunk.
inline constexpr std::int64_t kMinChunkFrames = 256;
// Frames a chunk's encoder runs on the preceding audio before a seam can come.
inline constexpr std::int64_t kPreRoll = 32;

// The first MP3 frame of each chunk of a stream of mp3Frames frames: an even number of
// chunks of nearly equal length, none longer than chunkFrames; {0} when the stream is
// shorter than chunkFrames + kMinChunkFrames (chunkFrames 0 never cuts).
std::vector<std::int64_t> ChunkLayout(std::int64_t mp3Frames,
                                      std::int64_t chunkFrames = kChunkFrames);
// Seams are looked for from a few frames before a chunk's nominal end to some after it,
// nearest first, and then on, in order.
inline constexpr std::int64_t kSearchBehind = 8;
// Frames within which the later chunk's reservoir layout must catch up with its own.
inline constexpr std::int64_t kCatchUp = 48;

// The i-th seam candidate, from the chunk's nominal end: 0, -1, +1, -2, +2, ... -8, +8, then
// +9, +10 and on.
std::int64_t SeamCandidate(std::size_t i);

// Whether the later of two chunks can take over at the frame seam: the frame before it ends
// with the same window shape in both encodings, and the later chunk's main data fit the
// reservoir the earlier one leaves, or catch up with it within kCatchUp frames. earlier and
// later are the frames each chunk's encoder made, from earlierFirst and laterFirst on.
bool SeamFits(const std::vector<layer3::Frame>& earlier, std::int64_t earlierFirst,
              const std::vector<layer3::Frame>& later, std::int64_t laterFirst, std::int64_t seam);

}  // namespace vadav
