/*
 * Reads little- and big-endian numbers and the RIFF/IFF form and chunk headers through a
 * ChunkReader, which checks every read against the file size before calling its ReadAt callback.
 * form reads the twelve-byte opening and takes the byte order from the outer id. chunk reads one
 * eight-byte header that must end by a limit. nextForgiving uses chunkAt to judge whether an
 * odd-sized chunk's pad byte is missing.
 */
#include "vadav/chunks/chunkreader.h"

#include <algorithm>

namespace vadav {

std::uint16_t Get16(const unsigned char* p, bool bigEndian) {
    return bigEndian ? std::uint16_t((p[0] << 8) | p[1]) : std::uint16_t((p[1] << 8) | p[0]);
}

std::uint32_t Get32(const unsigned char* p, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(p[bigEndian ? i : 3 - i]) << (8 * (3 - i));
    return v;
}

std::uint64_t Get64(const unsigned char* p, bool bigEndian) {
    const std::uint64_t lo = Get32(p + (bigEndian ? 4 : 0), bigEndian);
    const std::uint64_t hi = Get32(p + (bigEndian ? 0 : 4), bigEndian);
    return (hi << 32) | lo;
}

bool FormHeader::wave() const {
    return is("RIFF", "WAVE") || is("RIFX", "WAVE") || is("RF64", "WAVE") || is("BW64", "WAVE");
}

bool FormHeader::aiff() const {
    return is("FORM", "AIFF") || is("FORM", "AIFC");
}

bool ChunkHeader::plausible() const {
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7e; });
}

ChunkReader ChunkReader::InMemory(const unsigned char* bytes, std::size_t n,
                                  std::uint64_t fileSize) {
    return ChunkReader(
        [bytes, n](std::uint64_t offset, unsigned char* out, std::size_t count) {
            // Testing count against n - offset once offset <= n keeps offset + count from
            // overflowing.
            if (offset > n || count > n - offset)
                return false;
            std::memcpy(out, bytes + offset, count);
            return true;
        },
        fileSize);
}

bool ChunkReader::read(std::uint64_t offset, void* out, std::size_t n) const {
    if (offset > m_size || n > m_size - offset)
        return false;
    // A zero-length read succeeds without calling the callback.
    return n == 0 || m_read(offset, static_cast<unsigned char*>(out), n);
}

bool ChunkReader::form(FormHeader& out) const {
    unsigned char h[12];
    if (!read(0, h, sizeof h))
        return false;
    std::memcpy(out.id, h, 4);
    std::memcpy(out.type, h + 8, 4);
    // RF64 and BW64 stay little-endian.
    out.bigEndian = std::memcmp(h, "RIFX", 4) == 0 || std::memcmp(h, "FORM", 4) == 0;
    out.size = Get32(h + 4, out.bigEndian);
    return true;
}

bool ChunkReader::chunk(std::uint64_t offset, std::uint64_t limit, bool bigEndian,
                        ChunkHeader& out) const {
    unsigned char h[8];
    // The whole header must fit: offset 100 with limit 107 fails.
    if (offset > limit || limit - offset < 8 || !read(offset, h, sizeof h))
        return false;
    std::memcpy(out.id, h, 4);
    out.size = Get32(h + 4, bigEndian);
    out.offset = offset;
    return true;
}

bool ChunkReader::chunkAt(std::uint64_t offset, std::uint64_t limit) const {
    ChunkHeader h;
    return chunk(offset, limit, false, h) && h.plausible();
}

std::uint64_t ChunkReader::nextForgiving(std::uint64_t body, std::uint64_t size,
                                         std::uint64_t limit) const {
    const std::uint64_t end = body + size;
    if ((size & 1) == 0)
        return end;
    // Body 20, size 5: end is 25; returns 25 only when no plausible header starts at 26 but one
    // starts at 25, else 26.
    if (!chunkAt(end + 1, limit) && chunkAt(end, limit))
        return end;
    return end + 1;
}

}  // namespace vadav
