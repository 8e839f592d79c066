// libFuzzer target for the reading path of any recording: the header query, the tag reader
// the ID3v2 tag made of them, and the converting reader (fold to stereo, libsoxr), on whatever
// bytes the fuzzer makes. Built only with -DQAR_FUZZ=ON and clang; .ci/run gives it a short run
// over tests/fuzz/corpus.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vadav/read/soundinput.h"
#include "vadav/read/soundtags.h"
#include "vadav/read/wavfile.h"
#include "vadav/vadav.h"
#include "vadav/write/id3tag.h"

namespace {

// Output frames read from one input at most: a header may promise hours of sound.
constexpr long kMaxFrames = 1 << 18;
constexpr long kBlock = 4608;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The readers take paths: the bytes go into a file that lives in memory only.
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    int rate = 0, bits = 0, channels = 0, isFloat = 0;
    vadav_read_sound_info(path.c_str(), &rate, &bits, &channels, &isFloat);
    // The tags as the WAV header reader hands its INFO texts on, and the ID3v2 tag made of them.
    vadav::WavInfo header;
    std::string error;
    vadav::ReadWavHeader(path.c_str(), header, error);
    const vadav::SoundTags tags = vadav::ReadSoundTags(path.c_str(), header.infoTags);
    const std::vector<unsigned char> id3 = vadav::RenderId3v2(tags);
    (void)id3;

    vadav::SoundInput input;
    if (input.open(path.c_str())) {
        std::vector<float> samples(std::size_t(kBlock) * std::size_t(input.outputChannels()));
        long total = 0;
        while (total < kMaxFrames) {
            const long got = input.read(samples.data(), kBlock);
            if (got <= 0)
                break;
            total += got;
        }
    }
    close(fd);
    return 0;
}
