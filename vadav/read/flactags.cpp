/*
 * Turns the bodies of FLAC metadata blocks into the ID3v2 frame names the Collector takes. Vorbis
 * comment fields are split, grouped under upper-cased names, then mapped to frames, and a picture
 * block becomes one TagPicture. Both parsers check every length against what is left of the block
 * and stop quietly at the first one that runs past it.
 */
#include "vadav/read/flactags.h"

#include <cctype>
#include <initializer_list>

#include "vadav/read/byteorder.h"
#include "vadav/read/textcodec.h"

namespace vadav {

namespace {

// Field names are matched without regard to case, so "Title" and "TITLE" share one entry; the byte
// goes through unsigned char because toupper is undefined for negative values.
std::string Upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void VorbisComments(const std::vector<unsigned char>& b, Collector& tags) {
    std::size_t pos = 0;
    auto take32 = [&](std::uint32_t& v) {
        // pos never passes b.size(), so this subtraction cannot wrap.
        if (b.size() - pos < 4)
            return false;
        v = Get32(b.data() + pos, false);
        pos += 4;
        return true;
    };
    std::uint32_t vendor = 0;
    // The vendor string is checked before it is skipped, so pos stays within the block.
    if (!take32(vendor) || vendor > b.size() - pos)
        return;
    pos += vendor;
    std::uint32_t count = 0;
    if (!take32(count))
        return;
    // Every value of every field, in the order they come.
    std::map<std::string, std::vector<std::string>> fields;
    // The count is not trusted: with 0xFFFFFFFF it simply runs until a length no longer fits,
    // keeping every field read so far.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        if (!take32(len) || len > b.size() - pos)
            break;
        const std::string entry(reinterpret_cast<const char*>(b.data() + pos), len);
        pos += len;
        const std::size_t eq = entry.find('=');
        // An entry without '=' is dropped; the value starts after the first '=', so "A=B=C" gives
        // field A the value "B=C".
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
    // A number of "3" with a total of "12" gives "3/12"; "3/12" already holding a slash, or an
    // empty total, leaves the number as it is.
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
        // Picture block fields are big-endian, unlike the comment block's lengths.
        v = Get32(b.data() + pos, true);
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
    // A MIME type of "-->" marks a link to a picture elsewhere, not picture bytes, so nothing is
    // added.
    if (!take32(len) || len > b.size() - pos || picture.mime == "-->")
        return;
    picture.data.assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + len));
    tags.picture(std::move(picture));
}

}  // namespace vadav
