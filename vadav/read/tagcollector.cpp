/*
 * Helpers the tag readers share: frame rule lookup, byte counts with thousands separators for
 * notes, dates cut to the ID3v2.4 form, and picture types told from leading bytes.
 */
#include "vadav/read/tagcollector.h"

#include <cstring>

namespace vadav {

// Linear search of kFrames; null for an id it does not list.
const FrameRule* RuleOf(const std::string& id) {
    for (const FrameRule& r : kFrames) {
        if (id == r.id)
            return &r;
    }
    return nullptr;
}

std::string WithCommas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end number a multiple of
        // three: 1234567 gives 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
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
    // Each part is checked only when all earlier ones matched, so "2003-13-01" stops at "2003"
    // because 13 is out of the month range.
    if (sep(4, "-") && number(5, 2, 1, 12)) {
        end = 7;
        if (sep(7, "-") && number(8, 2, 1, 31)) {
            end = 10;
            // A space between date and time is accepted and turned into 'T' below: "2003-05-01
            // 20:15" gives "2003-05-01T20:15".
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
    // WebP needs RIFF at the start and WEBP at offset 8, so at least 12 bytes.
    if (d.size() >= 12 && starts("RIFF", 4) && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return "image/webp";
    // Empty when no known image type matches.
    return "";
}

}  // namespace vadav
