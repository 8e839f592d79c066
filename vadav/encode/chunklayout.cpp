#include "vadav/encode/chunklayout.h"

#include <algorithm>
#include <cstring>

namespace vadav {

std::vector<std::int64_t> ChunkLayout(std::int64_t mp3Frames, std::int64_t chunkFrames) {
    std::vector<std::int64_t> starts{0};
    if (chunkFrames <= 0 || mp3Frames < chunkFrames + kMinChunkFrames)
        return starts;
    // As many chunks as pieces of chunkFrames would make, made even, of nearly one length:
    // two threads then share the work evenly, where fixed-length chunks left one of them a
    // whole chunk more. Still a matter of the stream's length alone.
    std::int64_t count = (mp3Frames + chunkFrames - 1) / chunkFrames;
    count += count % 2;
    for (std::int64_t k = 1; k < count; ++k)
        starts.push_back(k * mp3Frames / count);
    return starts;
}

std::int64_t SeamCandidate(std::size_t i) {
    const auto n = std::int64_t(i);
    if (n <= 2 * kSearchBehind)
        return n % 2 == 1 ? -(n + 1) / 2 : n / 2;
    return n - kSearchBehind;
}

bool SeamFits(const std::vector<layer3::Frame>& earlier, std::int64_t earlierFirst,
              const std::vector<layer3::Frame>& later, std::int64_t laterFirst, std::int64_t seam) {
    const std::size_t mine = std::size_t(seam - earlierFirst);
    const std::size_t theirs = std::size_t(seam - laterFirst);
    if (mine == 0 || mine >= earlier.size() || theirs == 0 || theirs >= later.size())
        return false;
    const layer3::Frame& before = earlier[mine - 1];
    const layer3::Frame& theirsBefore = later[theirs - 1];
    if (std::memcmp(before.lastBlockType, theirsBefore.lastBlockType, 2) != 0)
        return false;
    // The reservoir this chunk leaves before the seam frame is at least what its own encoder
    // left there, which is that frame's main_data_begin.
    const int room = earlier[mine].mainDataBegin;
    const std::size_t count = std::min(std::size_t(kCatchUp), later.size() - theirs);
    return layer3::Follows(room, later.data() + theirs, count);
}

}  // namespace vadav
