// How a recording of more than two channels is folded into stereo.
#pragma once

#include <vector>

namespace vadav {

// Stereo weights of one input channel after the fold: left and right gain.
struct FoldWeights {
    float left = 0.0F;
    float right = 0.0F;
};

// The weights that fold a recording of more than two channels into stereo: front left and
// right as they are, centre and surrounds at -3 dB into both or their side, low-frequency
// effects left out, all scaled so that a full-scale signal on every channel cannot clip.
// positions are libsndfile's channel map (empty when the file has none).
std::vector<FoldWeights> FoldToStereo(int channels, const std::vector<int>& positions);

}  // namespace vadav
