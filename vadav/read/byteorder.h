// Fixed-width numbers of the tag formats: big- and little-endian ones (the chunk reader's), and
// ID3v2's sync-safe ones.
#pragma once

#include <cstdint>

#include "vadav/chunks/chunkreader.h"

namespace vadav {

inline std::uint32_t SyncSafe(const unsigned char* p) {
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
           std::uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

}  // namespace vadav
