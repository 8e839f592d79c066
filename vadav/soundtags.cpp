// Tag reading for recordings libsndfile decodes but whose tags it does not hand out in full
// (album artist, disc numbers, pictures). The files are read with every length checked
// against what is left, so a hostile tag can neither overrun nor make us read for long.

#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "vadav/soundtags.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace vadav {

namespace {

// A picture larger than this is left out: no cover is that large, and the tag goes in front
// of the first MP3 frame.
constexpr std::uint32_t kMaxPicture = 16 * 1024 * 1024;
// Texts longer than this are cut.
constexpr std::uint32_t kMaxText = 64 * 1024;
// Metadata blocks and chunks looked at before giving up.
constexpr int kMaxBlocks = 256;
// ID3v2 picture type of the front cover (also FLAC's).
constexpr std::uint32_t kFrontCover = 3;

// Assembles four bytes, most significant first, as FLAC block fields and ID3v2.3 sizes store them;
// the caller must have four bytes at p. For example, 00 00 01 02 gives 258.
std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Assembles four bytes, least significant first, as the lengths in a Vorbis comment block are
// stored. For example, 02 01 00 00 gives 258.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The cast to unsigned char keeps bytes above 0x7F out of the negative range std::toupper does not
// accept. Vorbis field names are matched after this, so "Artist" and "ARTIST" are the same field.
std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Encodes one code point as one to four UTF-8 bytes. For example, U+00E9 gives C3 A9, and U+1F600
// gives F0 9F 98 80.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Each Latin-1 byte is the code point of the same value, so bytes from 0x80 up become two UTF-8
// bytes and ASCII passes through unchanged.
std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    for (char c : s)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// UTF-16 (with a byte order mark, or big-endian without one) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const unsigned char* p, std::size_t n, bool bigEndian) {
    std::size_t i = 0;
    // A byte order mark overrides the bigEndian argument and is not copied into the text: FF FE
    // means little-endian.
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bigEndian = p[0] == 0xFE;
        i = 2;
    }
    std::string out;
    // Reads the 16-bit unit at byte offset at; the loop condition guarantees that at + 1 is still
    // inside the buffer.
    auto unit = [&](std::size_t at) {
        return bigEndian ? std::uint32_t(p[at] << 8 | p[at + 1])
                         : std::uint32_t(p[at + 1] << 8 | p[at]);
    };
    // An odd trailing byte is dropped, and a zero unit ends the text as its terminator.
    for (; i + 1 < n; i += 2) {
        std::uint32_t cp = unit(i);
        if (cp == 0)
            break;
        // A high surrogate followed by a low one makes one code point. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When the next unit is not a low
        // surrogate, only the high one becomes U+FFFD, and the next unit is decoded on its own in
        // the following pass.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < n) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Reads a file forward with every length checked against what is left.
class Reader {
public:
    // The size comes from seeking to the end. When opening or that seek fails, m_size stays 0, so
    // every later read, bytes or seek call past offset 0 fails.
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
    // The min keeps the subtraction from wrapping, so left() is at least 0.
    std::uint64_t left() const { return m_size - std::min(m_size, m_pos); }
    std::uint64_t pos() const { return m_pos; }

    // Refusing n beyond what is left before calling fread means a length taken from the file can
    // never ask for more than the file holds. m_pos moves only after a full read.
    bool read(void* buf, std::uint64_t n) {
        if (n > left() || std::fread(buf, 1, std::size_t(n), m_file) != n)
            return false;
        m_pos += n;
        return true;
    }
    // The length is checked before the resize, so a forged size cannot allocate more than the
    // file's remaining size. Zero succeeds without calling read.
    bool bytes(std::vector<unsigned char>& out, std::uint64_t n) {
        if (n > left())
            return false;
        out.resize(std::size_t(n));
        return n == 0 || read(out.data(), n);
    }
    // Seeking to exactly the end is allowed; seeking past it fails, which ends the chunk walks.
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

// Gathers texts by frame and writes them out in a fixed order.
class Collector {
public:
    // Trailing NULs and spaces are trimmed and the text is capped at kMaxText bytes. The first
    // non-empty text for a frame wins. An empty text reserves nothing, so a later source can still
    // fill that frame.
    void set(const std::string& frame, std::string text) {
        while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
            text.pop_back();
        if (text.size() > kMaxText)
            text.resize(kMaxText);
        if (!text.empty() && m_texts.count(frame) == 0)
            m_texts[frame] = std::move(text);
    }
    bool has(const std::string& frame) const { return m_texts.count(frame) != 0; }
    // The first picture is kept, with one exception: a front cover replaces a kept picture that is
    // not one. Empty data, a second front cover, and a later non-front picture are all ignored.
    void picture(std::vector<unsigned char> data, bool front) {
        if (data.empty() || (!m_picture.empty() && (m_front || !front)))
            return;
        m_picture = std::move(data);
        m_front = front;
    }
    // Emits only the frames listed in kOrder, in that order, and moves the picture out of the
    // collector. The collected texts remain in the collector.
    SoundTags done() {
        static const char* const kOrder[] = {"TIT2", "TPE1", "TALB", "TPE2", "TRCK",
                                             "TPOS", "TYER", "TCON", "TCOP", "COMM"};
        SoundTags tags;
        for (const char* frame : kOrder) {
            const auto it = m_texts.find(frame);
            if (it != m_texts.end())
                tags.texts.emplace_back(frame, it->second);
        }
        tags.picture = std::move(m_picture);
        return tags;
    }

private:
    std::map<std::string, std::string> m_texts;
    std::vector<unsigned char> m_picture;
    bool m_front = false;
};

// The year of a date ("2003-05-01", "2003"), or "" when it has none.
std::string Year(const std::string& date) {
    // Only the first four characters must be digits. "2003-05-01" gives "2003", while "03/05/2003"
    // gives "", and Collector::set then drops the empty text.
    if (date.size() >= 4 &&
        std::all_of(date.begin(), date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        return date.substr(0, 4);
    return "";
}

// ---- FLAC -----------------------------------------------------------------------------------

void VorbisComments(const std::vector<unsigned char>& b, Collector& tags) {
    // Block layout: vendor length and vendor string, then an entry count, then entries of
    // "NAME=value", each preceded by its length, all lengths little-endian.
    std::size_t pos = 0;
    auto take32 = [&](std::uint32_t& v) {
        // pos never passes b.size(), because every advance is checked against the remainder first,
        // so the subtraction cannot wrap.
        if (b.size() - pos < 4)
            return false;
        v = Le32(b.data() + pos);
        pos += 4;
        return true;
    };
    std::uint32_t vendor = 0;
    if (!take32(vendor) || vendor > b.size() - pos)
        return;
    pos += vendor;
    std::uint32_t count = 0;
    if (!take32(count))
        return;
    std::map<std::string, std::string> fields;
    // The count comes from the file, but each entry uses at least four bytes, and the loop returns
    // at the first length that does not fit. The body size therefore bounds the work.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        if (!take32(len) || len > b.size() - pos)
            return;
        const std::string entry(reinterpret_cast<const char*>(b.data() + pos), len);
        pos += len;
        // Entries without '=' carry no field and are skipped.
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        // The first of repeated fields counts.
        fields.emplace(Upper(entry.substr(0, eq)), entry.substr(eq + 1));
    }
    // Returns the first non-empty value among alternative spellings, tried in the order given.
    auto field = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const auto it = fields.find(n);
            if (it != fields.end() && !it->second.empty())
                return it->second;
        }
        return std::string();
    };
    // Joins a number and its total. For example, "3" and "12" give "3/12"; "3/12" is left as it
    // is; a missing total gives "3"; a missing number gives "".
    auto numbered = [&](const std::string& number, const std::string& total) {
        return number.empty() || total.empty() || number.find('/') != std::string::npos
                   ? number
                   : number + "/" + total;
    };
    tags.set("TIT2", field({"TITLE"}));
    tags.set("TPE1", field({"ARTIST"}));
    tags.set("TALB", field({"ALBUM"}));
    tags.set("TPE2", field({"ALBUMARTIST", "ALBUM ARTIST"}));
    tags.set("TRCK", numbered(field({"TRACKNUMBER"}), field({"TRACKTOTAL", "TOTALTRACKS"})));
    tags.set("TPOS", numbered(field({"DISCNUMBER"}), field({"DISCTOTAL", "TOTALDISCS"})));
    tags.set("TYER", Year(field({"DATE", "YEAR"})));
    tags.set("TCON", field({"GENRE"}));
    tags.set("TCOP", field({"COPYRIGHT"}));
    tags.set("COMM", field({"COMMENT", "DESCRIPTION"}));
}

// Block layout, all big-endian: picture type, MIME length and MIME type, description length and
// description, four 32-bit image figures, then data length and data.
void FlacPicture(const std::vector<unsigned char>& b, Collector& tags) {
    std::size_t pos = 0;
    auto take32 = [&](std::uint32_t& v) {
        if (b.size() - pos < 4)
            return false;
        v = Be32(b.data() + pos);
        pos += 4;
        return true;
    };
    std::uint32_t type = 0;
    std::uint32_t len = 0;
    if (!take32(type) || !take32(len) || len > b.size() - pos)  // MIME type
        return;
    pos += len;
    if (!take32(len) || len > b.size() - pos)  // description
        return;
    pos += len;
    if (b.size() - pos < 16)  // width, height, depth, colours
        return;
    pos += 16;
    if (!take32(len) || len > b.size() - pos)
        return;
    // Copies out only the image data; type 3 marks it as the front cover.
    tags.picture(std::vector<unsigned char>(b.begin() + std::ptrdiff_t(pos),
                                            b.begin() + std::ptrdiff_t(pos + len)),
                 type == kFrontCover);
}

// Skips an ID3v2 tag some writers put in front of a FLAC stream.
bool SkipId3(Reader& r) {
    // The header is ten bytes, read in two steps so that a non-ID3 start costs only one read.
    // Without "ID3", the reader goes back to offset 0.
    unsigned char h[10];
    if (!r.read(h, 4))
        return false;
    if (std::memcmp(h, "ID3", 3) != 0)
        return r.seek(0);
    if (!r.read(h + 4, 6))
        return false;
    // The size is syncsafe: seven bits per byte. For example, 00 00 02 01 gives (2 << 7) | 1 = 257
    // bytes after the header.
    const std::uint64_t size = std::uint64_t(h[6] & 0x7F) << 21 | std::uint64_t(h[7] & 0x7F) << 14 |
                               std::uint64_t(h[8] & 0x7F) << 7 | std::uint64_t(h[9] & 0x7F);
    // r.pos() is 10 at this point. Flag 0x10 announces a ten-byte footer, which is skipped as
    // well. A size past the end of the file makes the seek fail, and the file yields no tags.
    return r.seek(r.pos() + size + ((h[5] & 0x10) != 0 ? 10 : 0));
}

// Each block header holds a last-block bit, a 7-bit type (4 is the Vorbis comment, 6 a picture),
// and a 24-bit size. Pictures whose block exceeds kMaxPicture plus 1024 bytes, and all other
// types, are skipped without being read.
void ReadFlac(Reader& r, Collector& tags) {
    for (int n = 0; n < kMaxBlocks; ++n) {
        unsigned char h[4];
        if (!r.read(h, 4))
            return;
        const bool last = (h[0] & 0x80) != 0;
        const int type = h[0] & 0x7F;
        const std::uint32_t size = std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
        if (type == 4 || (type == 6 && size <= kMaxPicture + 1024)) {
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
        // The walk also stops after kMaxBlocks blocks or at the first block that does not fit in
        // the file.
        if (last)
            return;
    }
}

// ---- ID3v2 (AIFF's ID3 chunk) ---------------------------------------------------------------

// The text of an ID3v2 text frame body: an encoding byte, then the text.
std::string Id3Text(const unsigned char* p, std::size_t n) {
    // Encodings: 0 is Latin-1, 1 is UTF-16 (little-endian when it lacks a byte order mark), 2 is
    // UTF-16BE, and 3 is UTF-8. Single-byte texts end at their first NUL. Unknown encodings give
    // "".
    if (n < 1)
        return "";
    const unsigned char encoding = p[0];
    ++p;
    --n;
    switch (encoding) {
        case 0: {
            std::string s(reinterpret_cast<const char*>(p), n);
            return Latin1ToUtf8(s.substr(0, s.find('\0')));
        }
        case 1:
            return Utf16ToUtf8(p, n, false);
        case 2:
            return Utf16ToUtf8(p, n, true);
        case 3: {
            std::string s(reinterpret_cast<const char*>(p), n);
            return s.substr(0, s.find('\0'));
        }
        default:
            return "";
    }
}

// Where a text in the given encoding that starts at p ends, terminator included.
std::size_t SkipId3String(const unsigned char* p, std::size_t n, unsigned char encoding) {
    // A UTF-16 terminator is two zero bytes at an even offset. Without a terminator the whole rest
    // is taken, so the caller's position lands at n.
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0)
                return i + 2;
        return n;
    }
    const void* zero = std::memchr(p, 0, n);
    return zero == nullptr ? n : std::size_t(static_cast<const unsigned char*>(zero) - p) + 1;
}

// Text frames in the list are kept under their own id. TYER and TDRC both become TYER, reduced to
// the year.
void Id3Frame(const std::string& id, const unsigned char* p, std::size_t n, Collector& tags) {
    static const char* const kTexts[] = {"TIT2", "TPE1", "TALB", "TPE2",
                                         "TRCK", "TPOS", "TCON", "TCOP"};
    if (std::find(std::begin(kTexts), std::end(kTexts), id) != std::end(kTexts)) {
        tags.set(id, Id3Text(p, n));
    } else if (id == "TYER" || id == "TDRC") {
        tags.set("TYER", Year(Id3Text(p, n)));
    } else if (id == "COMM" && n > 4) {
        // Encoding, language, description, text.
        const std::size_t desc = 4 + SkipId3String(p + 4, n - 4, p[0]);
        std::vector<unsigned char> text(p, p + 1);
        text.insert(text.end(), p + std::min(desc, n), p + n);
        tags.set("COMM", Id3Text(text.data(), text.size()));
    } else if (id == "APIC" && n > 1) {
        // Encoding, MIME type, picture type, description, data.
        std::size_t pos = 1 + SkipId3String(p + 1, n - 1, 0);
        if (pos >= n)
            return;
        const unsigned type = p[pos++];
        pos += SkipId3String(p + pos, n - pos, p[0]);
        if (pos < n)
            tags.picture(std::vector<unsigned char>(p + pos, p + n), type == kFrontCover);
    }
}

// Only ID3v2.3 and ID3v2.4 are read. With header flag 0x80, unsynchronisation is undone over the
// whole body before frames are parsed.
void ReadId3(std::vector<unsigned char> tag, Collector& tags) {
    if (tag.size() < 10 || std::memcmp(tag.data(), "ID3", 3) != 0)
        return;
    const int version = tag[3];
    const unsigned flags = tag[5];
    if (version < 3 || version > 4)
        return;
    std::vector<unsigned char> body(tag.begin() + 10, tag.end());
    if ((flags & 0x80) != 0) {
        // Unsynchronised: every FF 00 stands for FF.
        std::vector<unsigned char> plain;
        for (std::size_t i = 0; i < body.size(); ++i) {
            plain.push_back(body[i]);
            if (body[i] == 0xFF && i + 1 < body.size() && body[i + 1] == 0)
                ++i;
        }
        body.swap(plain);
    }
    std::size_t pos = 0;
    // With flag 0x40, frames start after the extended header. Its v2.4 size counts itself, while
    // its v2.3 size does not, hence the added 4. An offset past the body leaves the frame loop
    // without a single pass.
    if ((flags & 0x40) != 0 && body.size() >= 4) {
        const std::uint32_t ext = version == 4 ? (std::uint32_t(body[0] & 0x7F) << 21 |
                                                  std::uint32_t(body[1] & 0x7F) << 14 |
                                                  std::uint32_t(body[2] & 0x7F) << 7 | body[3])
                                               : Be32(body.data()) + 4;
        pos = ext;
    }
    // Each frame header holds a four-byte id, a size (syncsafe in v2.4, plain big-endian in v2.3),
    // and two flag bytes.
    for (int n = 0; n < kMaxBlocks && pos + 10 <= body.size(); ++n) {
        const unsigned char* h = body.data() + pos;
        // A zero byte where an id should be marks padding, so no frames follow.
        if (h[0] == 0)
            return;  // padding
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const std::uint32_t size =
            version == 4 ? (std::uint32_t(h[4] & 0x7F) << 21 | std::uint32_t(h[5] & 0x7F) << 14 |
                            std::uint32_t(h[6] & 0x7F) << 7 | (h[7] & 0x7F))
                         : Be32(h + 4);
        pos += 10;
        if (size > body.size() - pos)
            return;
        // Compressed or encrypted frames are left out.
        const unsigned frameFlags = h[9];
        // Compression and encryption bits are 0x08 and 0x04 in v2.4, and 0x80 and 0x40 in v2.3.
        const bool plain = version == 4 ? (frameFlags & 0x0C) == 0 : (frameFlags & 0xC0) == 0;
        if (plain)
            Id3Frame(id, body.data() + pos, size, tags);
        pos += size;
    }
}

// ---- AIFF -----------------------------------------------------------------------------------

void ReadAiff(Reader& r, Collector& tags) {
    // Skips the FORM header (id, size, form type), then walks chunks. Odd sizes are padded by one
    // byte; for example, size 5 gives next = pos + 6.
    unsigned char form[12];
    if (!r.read(form, 12))
        return;
    std::vector<unsigned char> id3;
    for (int n = 0; n < kMaxBlocks; ++n) {
        unsigned char h[8];
        if (!r.read(h, 8))
            break;
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const std::uint32_t size = Be32(h + 4);
        // next is computed before anything is read, so the seek lands on the following chunk
        // whether the body was read or skipped.
        const std::uint64_t next = r.pos() + size + (size & 1);
        const char* frame = id == "NAME"   ? "TIT2"
                            : id == "AUTH" ? "TPE1"
                            : id == "(c) " ? "TCOP"
                            : id == "ANNO" ? "COMM"
                                           : nullptr;
        std::vector<unsigned char> body;
        // A text chunk over kMaxText is skipped whole rather than cut.
        if (frame != nullptr && size <= kMaxText) {
            if (!r.bytes(body, size))
                break;
            // AIFF texts are meant to be ASCII; those that are not are taken for UTF-8 when
            // they are, else left to the encoder's guess.
            tags.set(frame, std::string(body.begin(), body.end()));
        } else if ((id == "ID3 " || id == "id3 ") && size <= kMaxPicture + 64 * 1024) {
            // The buffer is overwritten on each ID3 chunk, so only the last such chunk that fits
            // is parsed.
            if (!r.bytes(id3, size))
                break;
        }
        // A chunk reaching past the end stops the walk, and what was gathered so far is kept.
        if (!r.seek(next))
            break;
    }
    // The ID3 chunk comes first where both say the same thing: it can say it in any script.
    Collector fromId3;
    // An empty id3 buffer makes ReadId3 return at once.
    ReadId3(id3, fromId3);
    SoundTags chunkTags = tags.done();
    // The collector is emptied and refilled with the ID3 texts first. Because set keeps the first
    // text for each frame, the ID3 texts win, and chunk texts only fill frames the ID3 chunk
    // lacks.
    tags = Collector();
    SoundTags id3Tags = fromId3.done();
    for (auto& [frame, text] : id3Tags.texts)
        tags.set(frame, text);
    for (auto& [frame, text] : chunkTags.texts)
        tags.set(frame, text);
    // The refilled collector holds no picture yet, so any non-empty ID3 picture is taken.
    tags.picture(std::move(id3Tags.picture), true);
}

}  // namespace

// Chooses the format by its first bytes. FORM with AIFF or AIFC goes to the AIFF walk; anything
// else must be fLaC, optionally after an ID3v2 tag. An unopenable file or any other format gives
// empty tags.
SoundTags ReadSoundTags(const char* path) {
    Collector tags;
    Reader r(path);
    if (!r.ok())
        return {};
    unsigned char magic[12];
    if (!r.read(magic, 4))
        return {};
    if (std::memcmp(magic, "FORM", 4) == 0) {
        if (!r.read(magic + 4, 8) ||
            (std::memcmp(magic + 8, "AIFF", 4) != 0 && std::memcmp(magic + 8, "AIFC", 4) != 0))
            return {};
        // ReadAiff reads the FORM header itself, so the reader goes back to offset 0.
        r.seek(0);
        ReadAiff(r, tags);
        return tags.done();
    }
    // SkipId3 leaves the reader at 0 when there is no tag and after the tag when there is one,
    // which is where "fLaC" must be.
    if (!r.seek(0) || !SkipId3(r) || !r.read(magic, 4) || std::memcmp(magic, "fLaC", 4) != 0)
        return {};
    ReadFlac(r, tags);
    return tags.done();
}

}  // namespace vadav
