#include "cli/wavcomplete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace qar {

namespace {

constexpr std::uint32_t kUnpatched = 0xFFFFFFFFu;
// Chunks before "data" (fmt, LIST, fact, bext, ...) fit in this many bytes in practice; a
// header longer than that is read no further and the file counts as unfinished.
constexpr std::size_t kHeadBytes = 64 * 1024;

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

WavLength CheckWavLength(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize) {
    if (headSize < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return headSize < 12 && fileSize < 12 ? WavLength::Unfinished : WavLength::NotRiff;
    const std::uint32_t riff = Le32(head + 4);
    // The RIFF size covers everything after its own field; a writer may leave out the pad
    // byte of an odd last chunk, so one byte less is whole too.
    if (riff == 0 || riff == kUnpatched ||
        !(std::uint64_t(riff) + 8 == fileSize || std::uint64_t(riff) + 9 == fileSize))
        return WavLength::Unfinished;
    std::size_t at = 12;
    while (at + 8 <= headSize) {
        const std::uint32_t size = Le32(head + at + 4);
        if (std::memcmp(head + at, "data", 4) == 0) {
            if (size == 0 || size == kUnpatched)
                return WavLength::Unfinished;
            return at + 8 + std::uint64_t(size) <= fileSize ? WavLength::Whole
                                                            : WavLength::Unfinished;
        }
        at += 8 + std::size_t(size) + (size & 1);
    }
    return WavLength::Unfinished;
}

WavLength CheckWavLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return WavLength::Unfinished;
    struct stat st {};
    std::vector<unsigned char> head(kHeadBytes);
    ssize_t got = 0;
    if (fstat(fd, &st) == 0)
        got = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    if (got < 0)
        return WavLength::Unfinished;
    return CheckWavLength(head.data(), std::size_t(got), std::uint64_t(st.st_size));
}

}  // namespace qar
