// Compiled by the test layers.vadav_write with the include path of the write room, which
// links the read room and not the encode room: the first header must be found, the second
// must not.
// The order is the test.
// clang-format off
#include "vadav/read/soundtags.h"
#include "vadav/encode/layer3.h"
// clang-format on
