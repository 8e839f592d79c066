// libFuzzer target for the tag readers without libsndfile: the first byte chooses what the
// rest is read as, so each parser sees its own format from the first byte on.
//   0  a whole file (WAV INFO texts and id3 chunk, AIFF text and ID3 chunks, FLAC's Vorbis
//      comments, pictures and a leading ID3v2 tag), then the ID3v2 tag made of its tags
//   1  an ID3v2 tag
//   2  a FLAC VORBIS_COMMENT block body
//   3  a FLAC PICTURE block body
//   4  a text in each of the scripts the readers decode
// Built only with -DQAR_FUZZ=ON and clang; .ci/run gives it a short run over tests/fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memfile.h"
#include "vadav/read/flactags.h"
#include "vadav/read/id3read.h"
#include "vadav/read/soundtags.h"
#include "vadav/read/tagcollector.h"
#include "vadav/read/textcodec.h"
#include "vadav/read/wavfile.h"
#include "vadav/write/id3tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::vector<unsigned char> rest(data + 1, data + size);
    vadav::Collector tags;
    switch (data[0] % 5) {
        case 0: {
            const MemFile file(rest.data(), rest.size());
            if (!file.ok())
                return 0;
            vadav::WavInfo header;
            std::string error;
            vadav::ReadWavHeader(file.path().c_str(), header, error);
            const vadav::SoundTags read =
                vadav::ReadSoundTags(file.path().c_str(), header.infoTags);
            (void)vadav::RenderId3v2(read);
            return 0;
        }
        case 1:
            vadav::ReadId3(rest, tags);
            break;
        case 2:
            vadav::VorbisComments(rest, tags);
            break;
        case 3:
            vadav::FlacPicture(rest, tags);
            break;
        default: {
            const std::string text(rest.begin(), rest.end());
            tags.add("TIT2", vadav::FromInfo(text, true));
            tags.add("TPE1", vadav::FromAiff(text, false));
            tags.add("COMM", vadav::Utf16ToUtf8(rest.data(), rest.size(), false));
            break;
        }
    }
    // What was collected, merged and written as the MP3's tag.
    vadav::Collector none;
    (void)vadav::RenderId3v2(vadav::Collector::Merge(tags, none));
    return 0;
}
