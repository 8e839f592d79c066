#include "cli/wavcomplete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace qar {

namespace {

constexpr std::uint32_t kUnpatched = 0xFFFFFFFFu;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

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

// Reads n bytes at an offset of the file; false when they cannot be had.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

// The chunks are walked header by header, however much lies before the samples (a cover in
// an ID3 chunk, a long bext).
WavLength Check(const ReadAt& read, std::uint64_t fileSize) {
    unsigned char head[12];
    if (!read(0, head, sizeof head))
        return fileSize < 12 ? WavLength::Unfinished : WavLength::NotChecked;
    const Layout* layout = nullptr;
    for (const Layout* l : {&kWave, &kAiff}) {
        if (std::memcmp(head, l->outer, 4) == 0 && (std::memcmp(head + 8, l->forms[0], 4) == 0 ||
                                                    std::memcmp(head + 8, l->forms[1], 4) == 0))
            layout = l;
    }
    if (layout == nullptr)
        return WavLength::NotChecked;
    const auto size32 = [&](const unsigned char* p) {
        return layout->bigEndian ? Be32(p) : Le32(p);
    };
    const std::uint32_t outer = size32(head + 4);
    // The outer size covers everything after its own field; a writer may leave out the pad
    // byte of an odd last chunk, so one byte less is whole too.
    if (outer == 0 || outer == kUnpatched ||
        !(std::uint64_t(outer) + 8 == fileSize || std::uint64_t(outer) + 9 == fileSize))
        return WavLength::Unfinished;
    unsigned char chunk[8];
    for (std::uint64_t at = 12; at + 8 <= fileSize && read(at, chunk, sizeof chunk);) {
        const std::uint32_t size = size32(chunk + 4);
        if (std::memcmp(chunk, layout->samples, 4) == 0) {
            if (size == 0 || size == kUnpatched)
                return WavLength::Unfinished;
            return at + 8 + std::uint64_t(size) <= fileSize ? WavLength::Whole
                                                            : WavLength::Unfinished;
        }
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    return WavLength::Unfinished;
}

}  // namespace

WavLength CheckWavLength(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize) {
    return Check(
        [&](std::uint64_t offset, unsigned char* out, std::size_t n) {
            if (offset > headSize || n > headSize - offset)
                return false;
            std::memcpy(out, head + offset, n);
            return true;
        },
        fileSize);
}

WavLength CheckWavLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return WavLength::Unfinished;
    struct stat st {};
    WavLength length = WavLength::Unfinished;
    if (fstat(fd, &st) == 0) {
        length =
            Check([fd](std::uint64_t offset, unsigned char* out,
                       std::size_t n) { return ::pread(fd, out, n, off_t(offset)) == ssize_t(n); },
                  std::uint64_t(st.st_size));
    }
    ::close(fd);
    return length;
}

}  // namespace qar
