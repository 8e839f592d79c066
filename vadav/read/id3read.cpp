#include "vadav/read/id3read.h"

#include <cstring>

#include "vadav/read/byteorder.h"
#include "vadav/read/textcodec.h"

namespace vadav {

namespace {

// Where a text in the given encoding that starts at p ends, terminator included.
std::size_t SkipId3String(const unsigned char* p, std::size_t n, unsigned char encoding) {
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0)
                return i + 2;
        return n;
    }
    const void* zero = std::memchr(p, 0, n);
    return zero == nullptr ? n : std::size_t(static_cast<const unsigned char*>(zero) - p) + 1;
}

// One text of an ID3v2 frame, in the given encoding, up to n bytes or its terminator.
std::string Id3String(const unsigned char* p, std::size_t n, unsigned char encoding) {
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
            return FromUtf8(s.substr(0, s.find('\0')));
        }
        default:
            return "";
    }
}

// The texts of an ID3v2 text frame body: an encoding byte, then texts ended by terminators
// (several values in ID3v2.4).
std::vector<std::string> Id3Texts(const unsigned char* p, std::size_t n) {
    std::vector<std::string> texts;
    if (n < 1)
        return texts;
    const unsigned char encoding = p[0];
    for (std::size_t pos = 1; pos < n;) {
        const std::size_t len = SkipId3String(p + pos, n - pos, encoding);
        texts.push_back(Id3String(p + pos, len, encoding));
        pos += len;
    }
    return texts;
}

void Id3Frame(const std::string& id, const unsigned char* p, std::size_t n, Collector& tags) {
    static const char* const kTexts[] = {"TIT2", "TIT3", "TPE1", "TALB", "TPE2",
                                         "TCOM", "TRCK", "TPOS", "TCON", "TCOP"};
    if (std::find(std::begin(kTexts), std::end(kTexts), id) != std::end(kTexts)) {
        for (const std::string& text : Id3Texts(p, n))
            tags.add(id, text);
    } else if (id == "TYER" || id == "TDRC") {
        for (const std::string& text : Id3Texts(p, n))
            tags.add("TDRC", IsoDate(text));
    } else if (id == "COMM" && n > 4) {
        // Encoding, language, description, text. Comments with a description are some
        // program's data (iTunes' normalisation figures, ...), not the user's remark.
        const std::size_t descBytes = SkipId3String(p + 4, n - 4, p[0]);
        if (!Id3String(p + 4, descBytes, p[0]).empty())
            return;
        tags.add("COMM", Id3String(p + 4 + descBytes, n - 4 - descBytes, p[0]));
    } else if (id == "APIC" && n > 1) {
        // Encoding, MIME type, picture type, description, data.
        TagPicture picture;
        std::size_t pos = 1;
        const std::size_t mimeBytes = SkipId3String(p + pos, n - pos, 0);
        picture.mime = Id3String(p + pos, mimeBytes, 0);
        pos += mimeBytes;
        if (pos >= n || picture.mime == "-->")  // a link to a picture elsewhere
            return;
        picture.type = p[pos++];
        const std::size_t descBytes = SkipId3String(p + pos, n - pos, p[0]);
        picture.description = Id3String(p + pos, descBytes, p[0]);
        pos += descBytes;
        if (pos < n) {
            picture.data.assign(p + pos, p + n);
            tags.picture(std::move(picture));
        }
    }
}

// Every FF 00 stands for FF.
std::vector<unsigned char> Resynchronise(const unsigned char* p, std::size_t n) {
    std::vector<unsigned char> plain;
    plain.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        plain.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0)
            ++i;
    }
    return plain;
}

}  // namespace

// A whole ID3v2.3 or 2.4 tag, header included.
void ReadId3(const std::vector<unsigned char>& tag, Collector& tags) {
    if (tag.size() < 10 || std::memcmp(tag.data(), "ID3", 3) != 0)
        return;
    const int version = tag[3];
    const unsigned flags = tag[5];
    if (version < 3 || version > 4)
        return;
    std::vector<unsigned char> body(tag.begin() + 10, tag.end());
    // In 2.3 the whole tag is unsynchronised; in 2.4 each frame says so itself.
    if ((flags & 0x80) != 0 && version == 3)
        body = Resynchronise(body.data(), body.size());
    std::size_t pos = 0;
    if ((flags & 0x40) != 0 && body.size() >= 4)
        pos = version == 4 ? SyncSafe(body.data()) : Get32(body.data(), true) + 4;
    for (int n = 0; n < kMaxFrames && pos <= body.size() && body.size() - pos >= 10; ++n) {
        const unsigned char* h = body.data() + pos;
        if (h[0] == 0)
            return;  // padding
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const std::uint32_t size = version == 4 ? SyncSafe(h + 4) : Get32(h + 4, true);
        pos += 10;
        if (size > body.size() - pos)
            return;
        const unsigned frameFlags = h[9];
        const bool compressedOrEncrypted =
            version == 4 ? (frameFlags & 0x0C) != 0 : (frameFlags & 0xC0) != 0;
        if (!compressedOrEncrypted) {
            const unsigned char* p = body.data() + pos;
            std::size_t bytes = size;
            // A data length in front of the frame's data (2.4).
            if (version == 4 && (frameFlags & 0x01) != 0) {
                p += std::min<std::size_t>(4, bytes);
                bytes -= std::min<std::size_t>(4, bytes);
            }
            if (version == 4 && ((frameFlags & 0x02) != 0 || (flags & 0x80) != 0)) {
                const std::vector<unsigned char> plain = Resynchronise(p, bytes);
                Id3Frame(id, plain.data(), plain.size(), tags);
            } else {
                Id3Frame(id, p, bytes, tags);
            }
        }
        pos += size;
    }
}

}  // namespace vadav
