#include "cli/wavcomplete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "vadav/chunks/chunkreader.h"

namespace qar {

namespace {

constexpr std::uint32_t kUnpatched = 0xFFFFFFFFu;

// One header layout: the outer chunk (RIFF or FORM, then its form type) and the chunk that
// holds the samples, with sizes little-endian (WAV) or big-endian (AIFF).
struct Layout {
    const char* outer;
    const char* forms[2];
    const char* samples;
    bool bigEndian;
};
constexpr Layout kWave{"RIFF", {"WAVE", "WAVE"}, "data", false};
constexpr Layout kAiff{"FORM", {"AIFF", "AIFC"}, "SSND", true};

// The chunks are walked header by header, however much lies before the samples (a cover in
// an ID3 chunk, a long bext).
WavLength Check(const vadav::ChunkReader& chunks) {
    const std::uint64_t fileSize = chunks.fileSize();
    vadav::FormHeader form;
    if (!chunks.form(form))
        return fileSize < 12 ? WavLength::Unfinished : WavLength::NotChecked;
    const Layout* layout = nullptr;
    for (const Layout* l : {&kWave, &kAiff}) {
        if (form.is(l->outer, l->forms[0]) || form.is(l->outer, l->forms[1]))
            layout = l;
    }
    if (layout == nullptr)
        return WavLength::NotChecked;
    const std::uint32_t outer = form.size;
    // The outer size covers everything after its own field; a writer may leave out the pad
    // byte of an odd last chunk, so one byte less is whole too.
    if (outer == 0 || outer == kUnpatched ||
        !(std::uint64_t(outer) + 8 == fileSize || std::uint64_t(outer) + 9 == fileSize))
        return WavLength::Unfinished;
    vadav::ChunkHeader chunk;
    for (std::uint64_t at = 12; chunks.chunk(at, fileSize, layout->bigEndian, chunk);) {
        const std::uint32_t size = chunk.size;
        if (chunk.is(layout->samples)) {
            if (size == 0 || size == kUnpatched)
                return WavLength::Unfinished;
            return chunk.body() + std::uint64_t(size) <= fileSize ? WavLength::Whole
                                                                  : WavLength::Unfinished;
        }
        at = vadav::ChunkReader::Next(chunk.body(), size);
    }
    return WavLength::Unfinished;
}

}  // namespace

WavLength CheckWavLength(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize) {
    return Check(vadav::ChunkReader::InMemory(head, headSize, fileSize));
}

WavLength CheckWavLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return WavLength::Unfinished;
    struct stat st {};
    WavLength length = WavLength::Unfinished;
    if (fstat(fd, &st) == 0) {
        length = Check(vadav::ChunkReader(
            [fd](std::uint64_t offset, unsigned char* out, std::size_t n) {
                return ::pread(fd, out, n, off_t(offset)) == ssize_t(n);
            },
            std::uint64_t(st.st_size)));
    }
    ::close(fd);
    return length;
}

}  // namespace qar
