// libFuzzer target for a whole encoding: the bytes the fuzzer makes are read as a recording
// (samples and tags, by the WAV reader or libsndfile) and go through the encoder, libmp3lame
// included, into an MP3 file that is then thrown away. Any crash, abort (libmp3lame's own
// assertions among them), leak or undefined behaviour is a finding.
//
// The first byte chooses the settings, the rest is the file:
//   bit 0     any input (-ia) instead of WAV only
//   bit 1     cut into chunks of 8 MP3 frames and encoded on two threads
//   bits 2-3  bitrate: 32, 128, 192 or 320 kbit/s
//   bit 4     variable bitrate (-v3 -ca)
//   bit 5     quality mode (-q0) instead of speed (-q3)
// Built only with -DQAR_FUZZ=ON and clang; .ci/run gives it a short run over tests/fuzz/encode.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vadav/encoder.h"

namespace {

// One folder for every output, made once: the encoder writes a temporary file there and
// renames it over fuzz.mp3.
const std::string& OutputFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_encode.XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t settings = data[0];
    ++data;
    --size;
    // The encoder takes a path: the bytes go into a file that lives in memory only.
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    static const char* const kBitrates[] = {"32", "128", "192", "320"};
    std::vector<std::string> args{"fuzz", "-b", kBitrates[(settings >> 2) & 3],
                                  (settings & 0x20) != 0 ? "-q0" : "-q3"};
    if ((settings & 1) != 0)
        args.emplace_back("-ia");
    if ((settings & 0x10) != 0) {
        args.emplace_back("-v3");
        args.emplace_back("-ca");
    }
    args.push_back("/proc/self/fd/" + std::to_string(fd));
    args.push_back(OutputFolder() + "/fuzz.mp3");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    vadav::Encoder encoder;
    if ((settings & 2) != 0) {
        encoder.setThreads(2);
        encoder.setChunkFrames(8);
    }
    encoder.run(int(argv.size()), argv.data());
    close(fd);
    return 0;
}
