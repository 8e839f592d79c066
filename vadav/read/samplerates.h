// The sample rates of real recordings, which every reader holds a header to.
#pragma once

namespace vadav {

// Below 1 kHz or above 768 kHz a header describes no sound. The C interface publishes the
// same bounds (VADAV_LOWEST_RATE, VADAV_HIGHEST_RATE); the library's face checks they agree.
inline constexpr int kLowestRate = 1000;
inline constexpr int kHighestRate = 768000;

}  // namespace vadav
