// Compiled by the test layers.vadav_shared with the include path a program linking the shared
// library gets: its C interface and nothing of the rooms behind it.
// The order is the test.
// clang-format off
#include "vadav/vadav.h"
#include "vadav/read/wavfile.h"
// clang-format on
