// libFuzzer target for the WAV reader: the header (RIFF, RIFX, RF64 with its ds64 table, the
// format chunk, LIST/INFO texts, sizes never written or past the end) and the samples it then
// reads, widened and seeked, as readWavInfo and an encoding use them. Built only with
// -DQAR_FUZZ=ON and clang; .ci/run gives it a short run over tests/fuzz/headers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memfile.h"
#include "vadav/read/wavfile.h"
#include "vadav/vadav.h"

namespace {

// Frames read from one file at most: a header may promise hours of sound.
constexpr long kMaxFrames = 1 << 16;
constexpr long kBlock = 4608;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemFile file(data, size);
    if (!file.ok())
        return 0;
    const std::string path = file.path();

    int rate = 0, bits = 0, channels = 0, format = 0;
    readWavInfo(path.c_str(), &rate, &bits, &channels, &format);

    vadav::WavReader reader;
    if (!reader.open(path.c_str()))
        return 0;
    const vadav::WavInfo& info = reader.info();
    std::vector<std::int32_t> samples(std::size_t(kBlock) * std::size_t(info.channels));
    long total = 0;
    while (total < kMaxFrames) {
        const long got = reader.readFrames(samples.data(), kBlock);
        if (got <= 0)
            break;
        total += got;
    }
    // Back into the middle and on from there, as a chunk's reader does.
    if (reader.seekFrame(info.frames / 2))
        reader.readFrames(samples.data(), kBlock);
    vadav::WavReader same;
    if (same.openSame(reader))
        same.readFrames(samples.data(), kBlock);
    return 0;
}
