// The texts of the tag formats, whatever script their writers used, as UTF-8.

#include "vadav/read/textcodec.h"

#include <iconv.h>

#include <cstdint>

namespace vadav {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// A text meant to be UTF-8 (Vorbis comments, ID3v2's UTF-8 texts): as it is when it is, else
// taken for Latin-1, which old tag writers put there.
std::string FromUtf8(const std::string& s) {
    return IsUtf8(s) ? s : Latin1ToUtf8(s);
}

namespace {

// A text read no further than a limit may end inside a character: the code page is judged
// by what comes before the character cut in two (up to `most` bytes), which is dropped.
bool Cut(const std::string& s, std::size_t drop, std::size_t most, bool cut) {
    return drop == 0 || (cut && drop <= most && drop < s.size());
}

}  // namespace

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

}  // namespace vadav
