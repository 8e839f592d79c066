#include "cli/outputtext.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace qar {

namespace {

std::string Hex(const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// The length of the valid UTF-8 sequence starting at text[i], or 0 when none starts there
// (stray continuation bytes, overlong forms, surrogates, code points past U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned c = at(i);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return n;
}

// The two-character escape that both forms give a backslash, a tab, a line break and a
// carriage return; nullptr for any other byte.
const char* ShortEscape(unsigned char c) {
    switch (c) {
        case '\\':
            return "\\\\";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

}  // namespace

std::string FolderReason(int error, bool pseudo) {
    return pseudo ? "a file system of the kernel, not read" : std::strerror(error);
}

std::string EscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (const char* escape = ShortEscape(c))
            out += escape;
        else if (c < 0x20 || c == 0x7f)
            out += Hex("\\x%02x", c);
        else
            out += ch;
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                out += Hex("\\udc%02x", c);
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        if (c == '"')
            out += "\\\"";
        else if (const char* escape = ShortEscape(c))
            out += escape;
        else if (c < 0x20 || c == 0x7f)
            out += Hex("\\u%04x", c);
        else
            out += char(c);
        ++i;
    }
    return out + "\"";
}

namespace {

// "ja" or "en" from a language name such as "ja_JP.UTF-8" or "en-GB"; "" for any other.
std::string LanguageOf(const char* name) {
    std::string language;
    for (const char* p = name; p && *p && *p != '_' && *p != '-' && *p != '.' && *p != '@'; ++p)
        language += char(std::tolower(static_cast<unsigned char>(*p)));
    return language == "ja" || language == "en" ? language : std::string();
}

}  // namespace

StatusWords SettingsWords(const char* qarLang, const char* lcAll, const char* lcMessages,
                          const char* lang) {
    std::string language = LanguageOf(qarLang);
    if (language.empty()) {
        const char* locale = lcAll && *lcAll             ? lcAll
                             : lcMessages && *lcMessages ? lcMessages
                                                         : lang;
        language = LanguageOf(locale) == "ja" ? "ja" : "en";
    }
    StatusWords words;
    if (language == "en") {
        // As the English window words them.
        words.variable = "VBR";
        words.average = "average ";
    }
    return words;
}

}  // namespace qar
