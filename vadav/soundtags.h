// The tags of FLAC and AIFF recordings, as ID3v2 frames: FLAC's Vorbis comments and picture,
// AIFF's text chunks and ID3 chunk.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vadav {

struct SoundTags {
    // ID3v2 frame id ("TIT2", "TPE1", ..., "COMM") and its text in UTF-8, in the order the
    // frames are to be written; one text a frame.
    std::vector<std::pair<std::string, std::string>> texts;
    // The front cover (or else the first picture) as the file holds it: JPEG, PNG or GIF.
    std::vector<unsigned char> picture;
};

// Reads the tags of the FLAC, AIFF or AIFC file at path. Anything else, or a file without
// tags, gives none; a damaged tag gives what could be read before the damage.
SoundTags ReadSoundTags(const char* path);

}  // namespace vadav
