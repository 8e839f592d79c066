// The texts and pictures of an ID3v2.3 or 2.4 tag found in a source (in front of a FLAC
// stream, or in an AIFF or WAV chunk).
#pragma once

#include <vector>

#include "vadav/read/tagcollector.h"

namespace vadav {

// A whole ID3v2.3 or 2.4 tag, header included; anything else is passed over.
void ReadId3(const std::vector<unsigned char>& tag, Collector& tags);

}  // namespace vadav
