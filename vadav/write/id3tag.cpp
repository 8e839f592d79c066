// The tag is built by TagLib, outside libmp3lame, whose own tag writer keeps the tag in its
// fixed bitstream buffer and dies on a large one.

#include "vadav/write/id3tag.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cstddef>

#include "vadav/read/byteorder.h"

namespace vadav {

namespace {

// Room left after the frames of the tag we write.
constexpr std::size_t kPadding = 256;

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
