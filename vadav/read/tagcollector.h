// The tags of one source gathered into the frames the MP3's ID3v2 tag will carry, with the
// limits every source's reader holds to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vadav/read/soundtags.h"

namespace vadav {

// A picture larger than this is left out (with a note): the tag goes in front of the first
// MP3 frame, and every player reads it before it plays.
inline constexpr std::size_t kMaxPicture = 16 * 1024 * 1024;
// A text longer than this is cut at a character boundary (with a note). The WAV header
// reader keeps a few bytes more of an INFO text, so that a longer one is seen as cut.
inline constexpr std::size_t kMaxText = 1024 * 1024;
// An ID3v2 tag in a source (FLAC, AIFF or WAV) larger than this is left out (with a note): a
// cover of the largest size and texts fit well within it.
inline constexpr std::uint64_t kMaxId3 = 64 * 1024 * 1024;
// Metadata blocks and chunks looked at before giving up.
inline constexpr int kMaxBlocks = 256;
inline constexpr int kMaxFrames = 4096;
// ID3v2 picture type of the front cover (also FLAC's).
inline constexpr unsigned kFrontCover = 3;

// The frames written, in their order: id, whether it keeps several values, and the field's
// name as notes give it.
struct FrameRule {
    const char* id;
    bool several;
    const char* name;
};
inline constexpr FrameRule kFrames[] = {
    {"TIT2", false, "title"},    {"TIT3", false, "subtitle"},    {"TPE1", true, "artist"},
    {"TALB", false, "album"},    {"TPE2", true, "album artist"}, {"TCOM", true, "composer"},
    {"TRCK", false, "track"},    {"TPOS", false, "disc"},        {"TDRC", false, "date"},
    {"TCON", true, "genre"},     {"TCOP", false, "copyright"},   {"COMM", false, "comment"},
    {"TSSE", false, "software"},
};

// The rule of a frame id, or null for a frame that is not written.
const FrameRule* RuleOf(const std::string& id);

// 1,234,567.
std::string WithCommas(std::uint64_t n);

// A date as ID3v2.4 writes it (2003, 2003-05, 2003-05-01, 2003-05-01T20:15, ...): the
// longest such start of the text, or "" when it starts with no year.
std::string IsoDate(const std::string& s);

// What a picture's bytes say it is, for a source that did not say.
std::string SniffMime(const std::vector<unsigned char>& d);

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

}  // namespace vadav
