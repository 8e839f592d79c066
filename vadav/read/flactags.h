// The tags of a FLAC stream's metadata blocks: Vorbis comments and pictures.
#pragma once

#include <vector>

#include "vadav/read/tagcollector.h"

namespace vadav {

// The body of a VORBIS_COMMENT block.
void VorbisComments(const std::vector<unsigned char>& b, Collector& tags);

// The body of a PICTURE block.
void FlacPicture(const std::vector<unsigned char>& b, Collector& tags);

}  // namespace vadav
