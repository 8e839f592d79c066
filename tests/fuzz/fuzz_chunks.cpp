// libFuzzer target for the chunk walk itself and the watch's check that a WAV or AIFF file is
// whole, which read only the first bytes of a file: the first byte says how many bytes more
// the file is than those given (0 to 255), the rest are its first bytes. Built only with
// -DQAR_FUZZ=ON and clang; .ci/run gives it a short run over tests/fuzz/headers.
#include <cstddef>
#include <cstdint>

#include "cli/wavcomplete.h"
#include "vadav/chunks/chunkreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const unsigned char* head = data + 1;
    const std::size_t n = size - 1;
    const std::uint64_t fileSize = n + data[0];
    (void)qar::CheckWavLength(head, n, fileSize);

    // Every chunk header in both byte orders, stepping as the strict and the forgiving walks do.
    const vadav::ChunkReader chunks = vadav::ChunkReader::InMemory(head, n, fileSize);
    vadav::FormHeader form;
    if (!chunks.form(form))
        return 0;
    for (const bool bigEndian : {false, true}) {
        std::uint64_t strict = 12;
        std::uint64_t forgiving = 12;
        for (int i = 0; i < 1000; ++i) {
            vadav::ChunkHeader a;
            vadav::ChunkHeader b;
            const bool more = chunks.chunk(strict, fileSize, bigEndian, a);
            const bool moreForgiving = chunks.chunk(forgiving, fileSize, bigEndian, b);
            if (!more && !moreForgiving)
                break;
            if (more)
                strict = vadav::ChunkReader::Next(a.body(), a.size);
            if (moreForgiving)
                forgiving = chunks.nextForgiving(b.body(), b.size, fileSize);
        }
    }
    return 0;
}
