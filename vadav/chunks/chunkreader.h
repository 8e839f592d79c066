// The chunks of a RIFF file (WAV, RIFX, RF64) or an IFF one (AIFF, AIFC), read header by header
// with every offset checked against the file's length: the one walk under every reader of
// those files, in the library and outside it (the scan's quick look at a WAV header, the
// watch's check that a recording is whole). Each reader keeps its own policy (how many chunks,
// whether a size past the end is fatal); this only reads the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace vadav {

// Reads n bytes at offset into out; false when they cannot all be had.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t n)>;

// The file's first twelve bytes: the outer chunk's id and size, and the form type.
struct FormHeader {
    unsigned char id[4] = {};    // "RIFF", "RIFX", "RF64", "BW64", "FORM", ...
    std::uint32_t size = 0;      // as written, in the file's byte order
    unsigned char type[4] = {};  // "WAVE", "AIFF", "AIFC", ...
    bool bigEndian = false;      // RIFX and FORM write their numbers big-endian

    bool is(const char* outer, const char* form) const {
        return std::memcmp(id, outer, 4) == 0 && std::memcmp(type, form, 4) == 0;
    }
    // RIFF, RIFX, RF64 or BW64, holding WAVE.
    bool wave() const;
    // FORM holding AIFF or AIFC.
    bool aiff() const;
};

// One chunk's header.
struct ChunkHeader {
    unsigned char id[4] = {};
    std::uint32_t size = 0;    // as written, in the file's byte order
    std::uint64_t offset = 0;  // where the header starts

    std::uint64_t body() const { return offset + 8; }
    bool is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
    // Chunk ids are four printable ASCII characters ("fmt ", "LIST", "_PMX"); anything else
    // means the bytes are no chunk header.
    bool plausible() const;
};

class ChunkReader {
public:
    ChunkReader(ReadAt read, std::uint64_t fileSize) : m_read(std::move(read)), m_size(fileSize) {}

    // The first bytes of a file of fileSize bytes, held in memory (n of them).
    static ChunkReader InMemory(const unsigned char* bytes, std::size_t n, std::uint64_t fileSize);

    std::uint64_t fileSize() const { return m_size; }

    // n bytes at offset, none of them past the end of the file.
    bool read(std::uint64_t offset, void* out, std::size_t n) const;

    // The form header at the start of the file; false when the file is shorter than it.
    bool form(FormHeader& out) const;

    // The header of the chunk at offset, when its eight bytes end at or before limit and can
    // be read. Its size is read in the given byte order.
    bool chunk(std::uint64_t offset, std::uint64_t limit, bool bigEndian, ChunkHeader& out) const;

    // A plausible chunk header starts at offset and ends at or before limit.
    bool chunkAt(std::uint64_t offset, std::uint64_t limit) const;

    // Where the chunk after one whose body starts at body and holds size bytes begins: after
    // the pad byte that follows an odd size.
    static std::uint64_t Next(std::uint64_t body, std::uint64_t size) {
        return body + size + (size & 1);
    }

    // The same for files from writers that forget the pad byte: when no chunk starts after the
    // pad byte and one starts right at the end of the body, the pad byte is missing.
    std::uint64_t nextForgiving(std::uint64_t body, std::uint64_t size, std::uint64_t limit) const;

private:
    ReadAt m_read;
    std::uint64_t m_size;
};

// Numbers of the two byte orders.
std::uint16_t Get16(const unsigned char* p, bool bigEndian);
std::uint32_t Get32(const unsigned char* p, bool bigEndian);
std::uint64_t Get64(const unsigned char* p, bool bigEndian);

}  // namespace vadav
