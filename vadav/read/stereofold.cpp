/*
 * Computes, for each input channel, the left and right gains that fold a recording into stereo.
 * FoldToStereo takes libsndfile's channel map when it has exactly one entry per channel, else the
 * default layout for the channel count. WeightsOf turns each position into gains. Finally every
 * gain is divided by the larger of the summed left and summed right gains.
 */
#include "vadav/read/stereofold.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>

namespace vadav {

namespace {

// -3 dB: the gain of a centre or surround channel in the stereo fold.
constexpr float kMinus3dB = 0.70710678F;

// The stereo gains of a loudspeaker position.
FoldWeights WeightsOf(int position, int index) {
    // Positions not listed here, including SF_CHANNEL_MAP_INVALID for a file with no usable
    // layout, reach the default branch and alternate sides by channel index.
    switch (position) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
            return {1.0F, 0.0F};
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
            return {0.0F, 1.0F};
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT:
            return {kMinus3dB, 0.0F};
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
            return {0.0F, kMinus3dB};
        case SF_CHANNEL_MAP_LFE:
            return {0.0F, 0.0F};
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
        case SF_CHANNEL_MAP_REAR_CENTER:
        case SF_CHANNEL_MAP_TOP_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        case SF_CHANNEL_MAP_TOP_REAR_CENTER:
            return {kMinus3dB, kMinus3dB};
        default:
            // No position we know: alternate sides, as a channel list without a map does.
            return index % 2 == 0 ? FoldWeights{kMinus3dB, 0.0F} : FoldWeights{0.0F, kMinus3dB};
    }
}

// The layout WAV, FLAC and AIFF writers use when a file does not say.
std::vector<int> DefaultLayout(int channels) {
    // Only 3 to 8 channels have a default; any other count gives an empty layout, so every channel
    // then alternates sides at -3 dB.
    switch (channels) {
        case 3:
            return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER};
        case 4:
            return {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
                    SF_CHANNEL_MAP_REAR_RIGHT};
        case 5:
            return {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                    SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_REAR_LEFT,
                    SF_CHANNEL_MAP_REAR_RIGHT};
        case 6:
            return {SF_CHANNEL_MAP_FRONT_LEFT,   SF_CHANNEL_MAP_FRONT_RIGHT,
                    SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                    SF_CHANNEL_MAP_REAR_LEFT,    SF_CHANNEL_MAP_REAR_RIGHT};
        case 7:
            return {SF_CHANNEL_MAP_FRONT_LEFT,   SF_CHANNEL_MAP_FRONT_RIGHT,
                    SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                    SF_CHANNEL_MAP_REAR_CENTER,  SF_CHANNEL_MAP_SIDE_LEFT,
                    SF_CHANNEL_MAP_SIDE_RIGHT};
        case 8:
            return {SF_CHANNEL_MAP_FRONT_LEFT,   SF_CHANNEL_MAP_FRONT_RIGHT,
                    SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                    SF_CHANNEL_MAP_REAR_LEFT,    SF_CHANNEL_MAP_REAR_RIGHT,
                    SF_CHANNEL_MAP_SIDE_LEFT,    SF_CHANNEL_MAP_SIDE_RIGHT};
        default:
            return {};
    }
}

}  // namespace

std::vector<FoldWeights> FoldToStereo(int channels, const std::vector<int>& positions) {
    std::vector<int> layout = positions;
    // A map of the wrong length is dropped whole rather than partly used.
    if (int(layout.size()) != channels)
        layout = DefaultLayout(channels);
    // A negative channel count gives an empty result instead of a huge allocation.
    std::vector<FoldWeights> weights(std::size_t(std::max(0, channels)));
    for (int c = 0; c < channels; ++c)
        weights[std::size_t(c)] =
            WeightsOf(layout.empty() ? SF_CHANNEL_MAP_INVALID : layout[std::size_t(c)], c);
    float left = 0.0F;
    float right = 0.0F;
    for (const FoldWeights& w : weights) {
        left += w.left;
        right += w.right;
    }
    // Worked example, six channels with the default layout: left sums 1 + 0.707 + 0.707 = 2.414,
    // as does right, so front left and right end at 0.414 and centre and surrounds at 0.293. Then
    // a full-scale signal on every channel sums to 1 per side.
    const float loudest = std::max(left, right);
    // The sums are zero when no channel has any gain, for example a lone LFE channel; the weights
    // then stay zero and nothing is divided by zero.
    if (loudest > 0.0F) {
        for (FoldWeights& w : weights) {
            w.left /= loudest;
            w.right /= loudest;
        }
    }
    return weights;
}

}  // namespace vadav
