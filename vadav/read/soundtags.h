// The tags of a recording, gathered from whatever it carries (a WAV's INFO texts and id3
// chunk, FLAC's Vorbis comments, pictures and a leading ID3v2 tag, AIFF's text chunks and ID3
// chunk), as the ID3v2 frames that carry them into the MP3.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vadav {

struct TagPicture {
    unsigned type = 0;        // picture type, as ID3v2 and FLAC number them (3: front cover)
    std::string mime;         // "image/jpeg", ...; "" when the source did not say
    std::string description;  // UTF-8
    std::vector<unsigned char> data;
};

struct SoundTags {
    // ID3v2 frame id ("TIT2", "TPE1", ..., "COMM") and its values in UTF-8, in the order the
    // frames are written. Artists, album artists, composers and genres keep every value; the
    // other frames have one.
    std::vector<std::pair<std::string, std::vector<std::string>>> texts;
    // The front cover, or the only picture there is; data empty when there is none.
    TagPicture picture;
    // What could not be carried whole (a text cut, a picture left out), for the user.
    std::vector<std::string> notes;

    bool empty() const { return texts.empty() && picture.data.empty(); }
};

// Reads the tags of the recording at path. infoTexts are a WAV file's LIST/INFO texts (id and
// bytes) as the header reader found them; their code page is guessed (UTF-8, else code page
// 932, else Latin-1). A file without tags gives none; a damaged tag gives what could be read
// before the damage.
SoundTags ReadSoundTags(const char* path,
                        const std::vector<std::pair<std::string, std::string>>& infoTexts = {});

}  // namespace vadav
