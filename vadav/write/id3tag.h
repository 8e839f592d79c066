// The ID3v2.4 tag written in front of the MP3, carrying the source's tags.
#pragma once

#include <vector>

#include "vadav/read/soundtags.h"

namespace vadav {

// The ID3v2.4 tag for the tags, with room to grow in place; empty when there is nothing to
// write.
std::vector<unsigned char> RenderId3v2(const SoundTags& tags);

}  // namespace vadav
