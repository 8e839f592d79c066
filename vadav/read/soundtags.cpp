// Tag reading for the recordings qar encodes, and the ID3v2 tag written in front of the MP3.
// The files are read with every length checked against what is left, so a hostile tag can
// neither overrun nor make us read for long. The tag is built by TagLib, outside libmp3lame,
// whose own tag writer keeps the tag in its fixed bitstream buffer and dies on a large one.

#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "vadav/read/soundtags.h"

#include <iconv.h>
#include <sys/types.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace vadav {

namespace {

// A picture larger than this is left out (with a note): the tag goes in front of the first
// MP3 frame, and every player reads it before it plays.
constexpr std::size_t kMaxPicture = 16 * 1024 * 1024;
// A text longer than this is cut at a character boundary (with a note). The WAV header
// reader keeps a few bytes more of an INFO text, so that a longer one is seen as cut.
constexpr std::size_t kMaxText = 1024 * 1024;
// An ID3v2 tag in a source (FLAC, AIFF or WAV) larger than this is left out (with a note): a
// cover of the largest size and texts fit well within it.
constexpr std::uint64_t kMaxId3 = 64 * 1024 * 1024;
// Room left after the frames of the tag we write.
constexpr std::size_t kPadding = 256;
// Metadata blocks and chunks looked at before giving up.
constexpr int kMaxBlocks = 256;
constexpr int kMaxFrames = 4096;
// ID3v2 picture type of the front cover (also FLAC's).
constexpr unsigned kFrontCover = 3;

// The frames written, in their order: id, whether it keeps several values, and the field's
// name as notes give it.
struct FrameRule {
    const char* id;
    bool several;
    const char* name;
};
constexpr FrameRule kFrames[] = {
    {"TIT2", false, "title"},    {"TIT3", false, "subtitle"},    {"TPE1", true, "artist"},
    {"TALB", false, "album"},    {"TPE2", true, "album artist"}, {"TCOM", true, "composer"},
    {"TRCK", false, "track"},    {"TPOS", false, "disc"},        {"TDRC", false, "date"},
    {"TCON", true, "genre"},     {"TCOP", false, "copyright"},   {"COMM", false, "comment"},
    {"TSSE", false, "software"},
};

const FrameRule* RuleOf(const std::string& id) {
    for (const FrameRule& r : kFrames) {
        if (id == r.id)
            return &r;
    }
    return nullptr;
}

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::uint32_t SyncSafe(const unsigned char* p) {
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
           std::uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string WithCommas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

// ---- text encodings -------------------------------------------------------------------------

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

std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    for (char c : s)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// Is the text well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)?
bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + std::size_t(extra) >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const std::uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// A text in the given code page (as iconv names it) to UTF-8; false when it is not valid
// there.
bool Convert(const char* codePage, const std::string& s, std::string& out) {
    const iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = s;
    out.assign(s.size() * 4 + 4, '\0');
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const bool ok =
        iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
    iconv_close(cd);
    if (!ok)
        return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// Code page 932 (Shift-JIS with the NEC and IBM extensions), which WAV files made on
// Japanese Windows carry in their INFO texts, to UTF-8. False when the text is not valid
// code page 932, or decodes to private-use characters (its user-defined lead bytes), which
// a text in another code page that happens to pair up would do rather than a real one.
bool Cp932ToUtf8(const std::string& s, std::string& out) {
    if (!Convert("CP932", s, out))
        return false;
    // U+E000..U+F8FF is EE 80 80 .. EF A3 BF in UTF-8.
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(out[i]);
        const unsigned char b = static_cast<unsigned char>(out[i + 1]);
        if (a == 0xEE || (a == 0xEF && b <= 0xA3))
            return false;
    }
    return true;
}

// A text meant to be UTF-8 (Vorbis comments, ID3v2's UTF-8 texts): as it is when it is, else
// taken for Latin-1, which old tag writers put there.
std::string FromUtf8(const std::string& s) {
    return IsUtf8(s) ? s : Latin1ToUtf8(s);
}

// A text read no further than a limit may end inside a character: the code page is judged
// by what comes before the character cut in two (up to `most` bytes), which is dropped.
bool Cut(const std::string& s, std::size_t drop, std::size_t most, bool cut) {
    return drop == 0 || (cut && drop <= most && drop < s.size());
}

// A RIFF INFO text: UTF-8 when it is, else code page 932 when it is, else Latin-1. cut: the
// header reader kept only its start.
std::string FromInfo(const std::string& s, bool cut) {
    std::string out;
    for (std::size_t drop = 0; Cut(s, drop, 3, cut); ++drop) {
        if (IsUtf8(s.substr(0, s.size() - drop)))
            return s.substr(0, s.size() - drop);
    }
    for (std::size_t drop = 0; Cut(s, drop, 1, cut); ++drop) {
        if (Cp932ToUtf8(s.substr(0, s.size() - drop), out))
            return out;
    }
    return Latin1ToUtf8(s);
}

// An AIFF text chunk: meant to be ASCII; UTF-8 when it is, else Mac Roman, the code page of
// the machines that wrote AIFF. cut: only its start was read.
std::string FromAiff(const std::string& s, bool cut) {
    std::string out;
    for (std::size_t drop = 0; Cut(s, drop, 3, cut); ++drop) {
        if (IsUtf8(s.substr(0, s.size() - drop)))
            return s.substr(0, s.size() - drop);
    }
    if (Convert("MACINTOSH", s, out))
        return out;
    return Latin1ToUtf8(s);
}

// UTF-16 (with a byte order mark, or big-endian without one) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const unsigned char* p, std::size_t n, bool bigEndian) {
    std::size_t i = 0;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bigEndian = p[0] == 0xFE;
        i = 2;
    }
    std::string out;
    auto unit = [&](std::size_t at) {
        return bigEndian ? std::uint32_t(p[at] << 8 | p[at + 1])
                         : std::uint32_t(p[at + 1] << 8 | p[at]);
    };
    for (; i + 1 < n; i += 2) {
        std::uint32_t cp = unit(i);
        if (cp == 0)
            break;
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

// A date as ID3v2.4 writes it (2003, 2003-05, 2003-05-01, 2003-05-01T20:15, ...): the
// longest such start of the text, or "" when it starts with no year.
std::string IsoDate(const std::string& s) {
    auto number = [&](std::size_t at, std::size_t n, int low, int high) {
        if (at + n > s.size())
            return false;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            v = v * 10 + (s[i] - '0');
        }
        return v >= low && v <= high;
    };
    auto sep = [&](std::size_t at, const char* chars) {
        return at < s.size() && std::strchr(chars, s[at]) != nullptr;
    };
    if (!number(0, 4, 0, 9999))
        return "";
    std::size_t end = 4;
    if (sep(4, "-") && number(5, 2, 1, 12)) {
        end = 7;
        if (sep(7, "-") && number(8, 2, 1, 31)) {
            end = 10;
            if (sep(10, "T ") && number(11, 2, 0, 23)) {
                end = 13;
                if (sep(13, ":") && number(14, 2, 0, 59)) {
                    end = 16;
                    if (sep(16, ":") && number(17, 2, 0, 59))
                        end = 19;
                }
            }
        }
    }
    std::string date = s.substr(0, end);
    if (end > 10)
        date[10] = 'T';
    return date;
}

// What a picture's bytes say it is, for a source that did not say.
std::string SniffMime(const std::vector<unsigned char>& d) {
    auto starts = [&](const char* magic, std::size_t n) {
        return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3))
        return "image/jpeg";
    if (starts("\x89PNG", 4))
        return "image/png";
    if (starts("GIF8", 4))
        return "image/gif";
    if (d.size() >= 12 && starts("RIFF", 4) && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    return "";
}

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

// The tags of one source (a file's Vorbis comments, its ID3v2 tag, its INFO texts, ...).
class Collector {
public:
    // Adds a value (UTF-8) to a frame: every value to a frame that keeps several, the first
    // non-empty one to any other.
    void add(const std::string& frame, const std::string& value) {
        const FrameRule* rule = RuleOf(frame);
        if (rule == nullptr)
            return;
        std::string text = Clean(value, frame == "COMM");
        if (text.size() > kMaxText) {
            // Cut before the character that crosses the limit, never inside it.
            std::size_t n = kMaxText;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
            note(std::string("the ") + rule->name + " was longer than " + WithCommas(kMaxText) +
                 " bytes and was cut to " + WithCommas(n));
            text.resize(n);
        }
        if (text.empty())
            return;
        std::vector<std::string>& values = m_texts[frame];
        if (values.empty() ||
            (rule->several && std::find(values.begin(), values.end(), text) == values.end()))
            values.push_back(std::move(text));
    }
    bool has(const std::string& frame) const { return m_texts.count(frame) != 0; }

    void picture(TagPicture p) {
        if (p.data.empty())
            return;
        if (p.data.size() > kMaxPicture) {
            note("a picture of " + WithCommas(p.data.size()) + " bytes was left out (at most " +
                 WithCommas(kMaxPicture) + " are written)");
            return;
        }
        ++m_pictures;
        if (p.mime.empty())
            p.mime = SniffMime(p.data);
        if (p.type == kFrontCover && m_front.data.empty())
            m_front = std::move(p);
        else if (m_other.data.empty())
            m_other = std::move(p);
    }
    // A picture too large to be read at all.
    void pictureTooLarge(std::uint64_t bytes) {
        note("a picture of " + WithCommas(bytes) + " bytes was left out (at most " +
             WithCommas(kMaxPicture) + " are written)");
    }
    void note(std::string text) { m_notes.push_back(std::move(text)); }

    // The front cover, or else the only picture there is.
    const TagPicture* chosenPicture() const {
        if (!m_front.data.empty())
            return &m_front;
        return m_pictures == 1 ? &m_other : nullptr;
    }

    // first's tags, with what first lacks from second.
    static SoundTags Merge(Collector& first, Collector& second) {
        SoundTags tags;
        for (const FrameRule& r : kFrames) {
            for (Collector* c : {&first, &second}) {
                const auto it = c->m_texts.find(r.id);
                if (it != c->m_texts.end()) {
                    tags.texts.emplace_back(r.id, std::move(it->second));
                    break;
                }
            }
        }
        for (Collector* c : {&first, &second}) {
            if (const TagPicture* p = c->chosenPicture()) {
                tags.picture = *p;
                break;
            }
        }
        tags.notes = std::move(first.m_notes);
        tags.notes.insert(tags.notes.end(), second.m_notes.begin(), second.m_notes.end());
        return tags;
    }

private:
    // Control characters go: in a comment all but tab and line breaks, elsewhere all, a line
    // break or tab there becoming one space (a one-line field cannot hold more lines, and a
    // line break in it would start a line of its own wherever the text is shown). Trailing
    // blanks go too.
    static std::string Clean(const std::string& s, bool comment) {
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\t' || c == '\r' || c == '\n') {
                if (comment)
                    out += char(c);
                else if (!out.empty() && out.back() != ' ')
                    out += ' ';
                continue;
            }
            if (c < 0x20 || c == 0x7F)
                continue;
            // U+0080..U+009F, the C1 controls.
            if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                ++i;
                continue;
            }
            out += char(c);
        }
        while (!out.empty() && (out.back() == ' ' || (!comment && out.back() == '\t')))
            out.pop_back();
        while (comment && !out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    std::map<std::string, std::vector<std::string>> m_texts;
    TagPicture m_front;
    TagPicture m_other;
    int m_pictures = 0;
    std::vector<std::string> m_notes;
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

// ---- ID3v2 (in front of a FLAC stream, or an AIFF or WAV chunk) ----------------------------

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
        pos = version == 4 ? SyncSafe(body.data()) : Be32(body.data()) + 4;
    for (int n = 0; n < kMaxFrames && pos <= body.size() && body.size() - pos >= 10; ++n) {
        const unsigned char* h = body.data() + pos;
        if (h[0] == 0)
            return;  // padding
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const std::uint32_t size = version == 4 ? SyncSafe(h + 4) : Be32(h + 4);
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

// ---- FLAC -----------------------------------------------------------------------------------

void VorbisComments(const std::vector<unsigned char>& b, Collector& tags) {
    std::size_t pos = 0;
    auto take32 = [&](std::uint32_t& v) {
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
    // Every value of every field, in the order they come.
    std::map<std::string, std::vector<std::string>> fields;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        if (!take32(len) || len > b.size() - pos)
            break;
        const std::string entry(reinterpret_cast<const char*>(b.data() + pos), len);
        pos += len;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            fields[Upper(entry.substr(0, eq))].push_back(FromUtf8(entry.substr(eq + 1)));
    }
    auto values = [&](std::initializer_list<const char*> names) {
        std::vector<std::string> all;
        for (const char* n : names) {
            const auto it = fields.find(n);
            if (it != fields.end())
                all.insert(all.end(), it->second.begin(), it->second.end());
        }
        return all;
    };
    auto first = [&](std::initializer_list<const char*> names) {
        for (const std::string& v : values(names)) {
            if (!v.empty())
                return v;
        }
        return std::string();
    };
    auto numbered = [&](const std::string& number, const std::string& total) {
        return number.empty() || total.empty() || number.find('/') != std::string::npos
                   ? number
                   : number + "/" + total;
    };
    auto addAll = [&](const char* frame, std::initializer_list<const char*> names) {
        for (const std::string& v : values(names))
            tags.add(frame, v);
    };
    addAll("TIT2", {"TITLE"});
    addAll("TIT3", {"SUBTITLE"});
    addAll("TPE1", {"ARTIST"});
    addAll("TALB", {"ALBUM"});
    addAll("TPE2", {"ALBUMARTIST", "ALBUM ARTIST"});
    addAll("TCOM", {"COMPOSER"});
    tags.add("TRCK", numbered(first({"TRACKNUMBER"}), first({"TRACKTOTAL", "TOTALTRACKS"})));
    tags.add("TPOS", numbered(first({"DISCNUMBER"}), first({"DISCTOTAL", "TOTALDISCS"})));
    for (const std::string& v : values({"DATE", "YEAR"}))
        tags.add("TDRC", IsoDate(v));
    addAll("TCON", {"GENRE"});
    addAll("TCOP", {"COPYRIGHT"});
    addAll("COMM", {"COMMENT", "DESCRIPTION"});
}

void FlacPicture(const std::vector<unsigned char>& b, Collector& tags) {
    std::size_t pos = 0;
    auto take32 = [&](std::uint32_t& v) {
        if (b.size() - pos < 4)
            return false;
        v = Be32(b.data() + pos);
        pos += 4;
        return true;
    };
    TagPicture picture;
    std::uint32_t len = 0;
    if (!take32(picture.type) || !take32(len) || len > b.size() - pos)
        return;
    picture.mime.assign(reinterpret_cast<const char*>(b.data() + pos), len);
    pos += len;
    if (!take32(len) || len > b.size() - pos)
        return;
    picture.description = FromUtf8(std::string(reinterpret_cast<const char*>(b.data() + pos), len));
    pos += len;
    if (b.size() - pos < 16)  // width, height, depth, colours
        return;
    pos += 16;
    if (!take32(len) || len > b.size() - pos || picture.mime == "-->")
        return;
    picture.data.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + len));
    tags.picture(std::move(picture));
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

// AIFF's text chunks go to texts, its ID3 chunk to id3.
void ReadAiff(Reader& r, Collector& texts, Collector& id3) {
    unsigned char form[12];
    if (!r.read(form, 12))
        return;
    for (int n = 0; n < kMaxBlocks; ++n) {
        unsigned char h[8];
        if (!r.read(h, 8))
            break;
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const std::uint32_t size = Be32(h + 4);
        const std::uint64_t next = r.pos() + size + (size & 1);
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
        if (!r.seek(next))
            break;
    }
}

// A WAV file's id3 chunk (its INFO texts come from the header reader).
void ReadWavId3(Reader& r, bool bigEndian, Collector& id3) {
    unsigned char riff[12];
    if (!r.read(riff, 12))
        return;
    for (int n = 0; n < kMaxBlocks; ++n) {
        unsigned char h[8];
        if (!r.read(h, 8))
            return;
        const std::uint32_t size = bigEndian ? Be32(h + 4) : Le32(h + 4);
        const std::uint64_t next = r.pos() + size + (size & 1);
        if (std::memcmp(h, "id3 ", 4) == 0 || std::memcmp(h, "ID3 ", 4) == 0) {
            ReadId3At(r, size, id3);
            return;
        }
        if (!r.seek(next))
            return;
    }
}

TagLib::String Text(const std::string& utf8) {
    return TagLib::String(utf8, TagLib::String::UTF8);
}

// Plain ASCII goes as Latin-1, which every player reads; anything else as UTF-8.
TagLib::String::Type EncodingFor(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        if (std::any_of(t.begin(), t.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return TagLib::String::UTF8;
    }
    return TagLib::String::Latin1;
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

std::vector<unsigned char> RenderId3v2(const SoundTags& tags) {
    if (tags.empty())
        return {};
    TagLib::ID3v2::Tag tag;
    for (const auto& [id, values] : tags.texts) {
        if (values.empty())
            continue;
        const TagLib::String::Type encoding = EncodingFor(values);
        if (id == "COMM") {
            auto* frame = new TagLib::ID3v2::CommentsFrame(encoding);
            frame->setLanguage("eng");
            frame->setText(Text(values.front()));
            tag.addFrame(frame);
        } else {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(
                TagLib::ByteVector(id.data(), 4), encoding);
            TagLib::StringList list;
            for (const std::string& v : values)
                list.append(Text(v));
            frame->setText(list);
            tag.addFrame(frame);
        }
    }
    const TagPicture& p = tags.picture;
    if (!p.data.empty()) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setTextEncoding(EncodingFor({p.description}));
        frame->setMimeType(Text(p.mime));
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(p.type));
        frame->setDescription(Text(p.description));
        frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(p.data.data()),
                                             static_cast<unsigned>(p.data.size())));
        tag.addFrame(frame);
    }
    const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v4);
    std::vector<unsigned char> bytes(rendered.begin(), rendered.end());
    // Room after the frames (padding), so that later figures (ReplayGain's) fit in place. Not
    // TagLib's kilobyte: ffmpeg's players tell an MP3 by the frames within the first 2 KB, and
    // with a kilobyte of nothing in front, a short file of 192-byte frames (64 kbps at 48 kHz)
    // was taken for an MPEG transport stream.
    std::size_t end = 10;
    while (end + 10 <= bytes.size() && bytes[end] != 0)
        end += 10 + SyncSafe(&bytes[end + 4]);
    if (end > bytes.size())
        return {};  // not the tag TagLib makes; nothing half-made is written
    bytes.resize(end + kPadding, 0);
    const std::size_t size = bytes.size() - 10;
    bytes[6] = static_cast<unsigned char>((size >> 21) & 0x7F);
    bytes[7] = static_cast<unsigned char>((size >> 14) & 0x7F);
    bytes[8] = static_cast<unsigned char>((size >> 7) & 0x7F);
    bytes[9] = static_cast<unsigned char>(size & 0x7F);
    return bytes;
}

}  // namespace vadav
