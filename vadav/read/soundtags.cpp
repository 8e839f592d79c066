// Tag reading for the recordings qar encodes. The files are read with every length checked
// against what is left, so a hostile tag can neither overrun nor make us read for long.

#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "vadav/read/soundtags.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vadav/chunks/chunkreader.h"
#include "vadav/read/byteorder.h"
#include "vadav/read/flactags.h"
#include "vadav/read/id3read.h"
#include "vadav/read/tagcollector.h"
#include "vadav/read/textcodec.h"

namespace vadav {

namespace {

// ---- reading --------------------------------------------------------------------------------

// Reads a file forward with every length checked against what is left.
class Reader {
public:
    explicit Reader(const char* path) : m_file(std::fopen(path, "rb")) {
        if (m_file != nullptr && fseeko(m_file, 0, SEEK_END) == 0) {
            m_size = std::uint64_t(std::max<off_t>(0, ftello(m_file)));
            fseeko(m_file, 0, SEEK_SET);
        }
    }
    ~Reader() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ok() const { return m_file != nullptr; }
    std::uint64_t left() const { return m_size - std::min(m_size, m_pos); }
    std::uint64_t pos() const { return m_pos; }
    std::uint64_t size() const { return m_size; }

    bool read(void* buf, std::uint64_t n) {
        if (n > left() || std::fread(buf, 1, std::size_t(n), m_file) != n)
            return false;
        m_pos += n;
        return true;
    }
    bool bytes(std::vector<unsigned char>& out, std::uint64_t n) {
        if (n > left())
            return false;
        out.resize(std::size_t(n));
        return n == 0 || read(out.data(), n);
    }
    bool seek(std::uint64_t to) {
        if (to > m_size || fseeko(m_file, off_t(to), SEEK_SET) != 0)
            return false;
        m_pos = to;
        return true;
    }

private:
    std::FILE* m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
};

// ---- RIFF INFO ------------------------------------------------------------------------------

// The ID3v2 frame for a RIFF INFO text, or null for texts with no counterpart.
const char* InfoFrame(const std::string& infoId) {
    static const struct {
        const char* info;
        const char* id3;
    } kMap[] = {
        {"INAM", "TIT2"},  // title
        {"IART", "TPE1"},  // artist
        {"IPRD", "TALB"},  // album (product)
        {"ICRD", "TDRC"},  // creation date
        {"IGNR", "TCON"},  // genre
        {"ITRK", "TRCK"},  // track number
        {"IPRT", "TRCK"},  // part: the track number some programs write
        {"ICOP", "TCOP"},  // copyright
        {"ICMT", "COMM"},  // comment
        {"ISBJ", "TIT3"},  // subject: the title's refinement
        {"ISFT", "TSSE"},  // software that made the file
    };
    for (const auto& m : kMap) {
        if (infoId == m.info)
            return m.id3;
    }
    return nullptr;
}

void ReadInfo(const std::vector<std::pair<std::string, std::string>>& infoTexts, Collector& tags) {
    for (const auto& [id, raw] : infoTexts) {
        const char* frame = InfoFrame(id);
        if (frame == nullptr)
            continue;
        const std::string text = FromInfo(raw, raw.size() > kMaxText);
        tags.add(frame, std::strcmp(frame, "TDRC") == 0 ? IsoDate(text) : text);
    }
}

// Reads an ID3v2 tag of the given total size (header included) from where the reader stands.
bool ReadId3At(Reader& r, std::uint64_t size, Collector& tags) {
    if (size > kMaxId3) {
        tags.note("an ID3v2 tag of " + WithCommas(size) + " bytes in the source was left out");
        return r.seek(r.pos() + size);
    }
    std::vector<unsigned char> tag;
    if (!r.bytes(tag, size))
        return false;
    ReadId3(tag, tags);
    return true;
}

// Reads an ID3v2 tag some writers put in front of a FLAC stream, and skips it.
bool LeadingId3(Reader& r, Collector& tags) {
    unsigned char h[10];
    if (!r.read(h, 4))
        return false;
    if (std::memcmp(h, "ID3", 3) != 0)
        return r.seek(0);
    if (!r.read(h + 4, 6))
        return false;
    const std::uint64_t size = 10 + std::uint64_t(SyncSafe(h + 6));
    if (!r.seek(0) || !ReadId3At(r, size, tags))
        return false;
    // A footer (2.4) follows the tag.
    return r.seek(r.pos() + ((h[5] & 0x10) != 0 ? 10 : 0));
}

void ReadFlac(Reader& r, Collector& tags) {
    for (int n = 0; n < kMaxBlocks; ++n) {
        unsigned char h[4];
        if (!r.read(h, 4))
            return;
        const bool last = (h[0] & 0x80) != 0;
        const int type = h[0] & 0x7F;
        const std::uint32_t size = std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
        // A metadata block holds at most 16 MiB: every picture in one can be read.
        if (type == 4 || type == 6) {
            std::vector<unsigned char> body;
            if (!r.bytes(body, size))
                return;
            if (type == 4)
                VorbisComments(body, tags);
            else
                FlacPicture(body, tags);
        } else if (!r.seek(r.pos() + size)) {
            return;
        }
        if (last)
            return;
    }
}

// ---- AIFF and WAV ---------------------------------------------------------------------------

// A text chunk of at most kMaxText bytes and a few more, so that a longer one is seen as cut.
bool ChunkText(Reader& r, std::uint32_t size, std::string& text) {
    std::vector<unsigned char> body;
    if (!r.bytes(body, std::min<std::uint64_t>(size, kMaxText + 4)))
        return false;
    text.assign(body.begin(), body.end());
    text.resize(std::min(text.find('\0'), text.size()));
    return true;
}

// The chunks of the file r reads.
ChunkReader ChunksOf(Reader& r) {
    return ChunkReader([&r](std::uint64_t offset, unsigned char* out,
                            std::size_t n) { return r.seek(offset) && r.read(out, n); },
                       r.size());
}

// AIFF's text chunks go to texts, its ID3 chunk to id3.
void ReadAiff(Reader& r, Collector& texts, Collector& id3) {
    const ChunkReader chunks = ChunksOf(r);
    FormHeader form;
    if (!chunks.form(form))
        return;
    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxBlocks; ++n) {
        ChunkHeader h;
        if (!chunks.chunk(pos, chunks.fileSize(), true, h) || !r.seek(h.body()))
            break;
        const std::string id(reinterpret_cast<const char*>(h.id), 4);
        const std::uint32_t size = h.size;
        const std::uint64_t next = ChunkReader::Next(h.body(), size);
        const char* frame = id == "NAME"   ? "TIT2"
                            : id == "AUTH" ? "TPE1"
                            : id == "(c) " ? "TCOP"
                            : id == "ANNO" ? "COMM"
                                           : nullptr;
        std::string text;
        if (frame != nullptr) {
            if (!ChunkText(r, size, text))
                break;
            texts.add(frame, FromAiff(text, text.size() > kMaxText));
        } else if (id == "ID3 " || id == "id3 ") {
            if (!ReadId3At(r, size, id3))
                break;
        }
        if (next > chunks.fileSize())
            break;
        pos = next;
    }
}

// A WAV file's id3 chunk (its INFO texts come from the header reader).
void ReadWavId3(Reader& r, bool bigEndian, Collector& id3) {
    const ChunkReader chunks = ChunksOf(r);
    FormHeader form;
    if (!chunks.form(form))
        return;
    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxBlocks; ++n) {
        ChunkHeader h;
        if (!chunks.chunk(pos, chunks.fileSize(), bigEndian, h))
            return;
        // The WAV reader takes a file whose writer left out a pad byte; so does this walk, or
        // the tags of a file that encodes would be lost.
        const std::uint64_t next = chunks.nextForgiving(h.body(), h.size, chunks.fileSize());
        if (h.is("id3 ") || h.is("ID3 ")) {
            if (r.seek(h.body()))
                ReadId3At(r, h.size, id3);
            return;
        }
        if (next > chunks.fileSize())
            return;
        pos = next;
    }
}

}  // namespace

SoundTags ReadSoundTags(const char* path,
                        const std::vector<std::pair<std::string, std::string>>& infoTexts) {
    // The tag that can say more comes first; the other fills in what it lacks.
    Collector first;
    Collector second;
    Reader r(path);
    unsigned char magic[12];
    if (!r.ok() || !r.read(magic, 12)) {
        ReadInfo(infoTexts, first);
        return Collector::Merge(first, second);
    }
    r.seek(0);
    if (std::memcmp(magic, "FORM", 4) == 0 &&
        (std::memcmp(magic + 8, "AIFF", 4) == 0 || std::memcmp(magic + 8, "AIFC", 4) == 0)) {
        // An ID3 chunk can say it in any script; the text chunks were meant to be ASCII.
        ReadAiff(r, second, first);
    } else if ((std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RIFX", 4) == 0) &&
               std::memcmp(magic + 8, "WAVE", 4) == 0) {
        // Likewise an id3 chunk before the INFO texts, whose code page is a guess.
        ReadWavId3(r, magic[3] == 'X', first);
        ReadInfo(infoTexts, second);
    } else {
        // FLAC's own Vorbis comments before an ID3v2 tag put in front of it.
        if (LeadingId3(r, second) && r.read(magic, 4) && std::memcmp(magic, "fLaC", 4) == 0)
            ReadFlac(r, first);
        ReadInfo(infoTexts, second);
    }
    return Collector::Merge(first, second);
}

}  // namespace vadav
