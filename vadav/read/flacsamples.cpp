#include "vadav/read/flacsamples.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vadav {

namespace {

// Bytes of the file at the end that the search for a FLAC stream's last frame looks at: far
// more than the largest frame of a real stream (16 channels of 65,535 32-bit samples aside).
constexpr std::int64_t kFlacTailBytes = 1 << 20;

std::uint16_t Crc16(const unsigned char* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc =
                (crc & 0x8000) != 0 ? std::uint16_t((crc << 1) ^ 0x8005) : std::uint16_t(crc << 1);
    }
    return crc;
}

std::uint8_t Crc8(const unsigned char* p, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) != 0 ? std::uint8_t((crc << 1) ^ 0x07) : std::uint8_t(crc << 1);
    }
    return crc;
}

// The samples up to the end of the FLAC frame at p, which runs to the end of the buffer (end),
// or -1 when no valid frame starts there. A frame is taken only when its header's CRC-8 and
// the whole frame's CRC-16 agree, so sound that looks like a frame header is never taken.
std::int64_t FlacFrameEnd(const unsigned char* p, const unsigned char* end, int fixedBlock) {
    if (end - p < 8 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return -1;
    const bool variable = (p[1] & 1) != 0;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 15;
    if (blockCode == 0 || rateCode == 15 || (p[3] >> 4) >= 11 || (p[3] & 1) != 0)
        return -1;
    // The frame or sample number, UTF-8 coded (up to 36 bits in 7 bytes).
    const unsigned char* q = p + 4;
    int extra = 0;
    std::uint64_t number = *q;
    if (*q >= 0x80) {
        int lead = 0;
        while (lead < 8 && (*q & (0x80 >> lead)) != 0)
            ++lead;
        if (lead < 2 || lead > 7)
            return -1;
        extra = lead - 1;
        number = lead == 7 ? 0 : *q & (0xFF >> (lead + 1));
    }
    ++q;
    for (int i = 0; i < extra; ++i, ++q) {
        if (q >= end || (*q & 0xC0) != 0x80)
            return -1;
        number = number << 6 | (*q & 0x3F);
    }
    std::int64_t block = 0;
    if (blockCode == 1)
        block = 192;
    else if (blockCode <= 5)
        block = 576 << (blockCode - 2);
    else if (blockCode >= 8)
        block = 256 << (blockCode - 8);
    if (end - q < 4)
        return -1;
    if (blockCode == 6)
        block = *q++ + 1;
    else if (blockCode == 7) {
        block = (q[0] << 8 | q[1]) + 1;
        q += 2;
    }
    if (rateCode == 12)
        q += 1;
    else if (rateCode == 13 || rateCode == 14)
        q += 2;
    if (end - q < 3 || Crc8(p, std::size_t(q - p)) != *q)
        return -1;
    const auto n = std::size_t(end - p - 2);
    if (Crc16(p, n) != std::uint16_t(p[n] << 8 | p[n + 1]))
        return -1;
    if (!variable && fixedBlock <= 0)
        return -1;
    return std::int64_t(variable ? number : number * std::uint64_t(fixedBlock)) + block;
}

std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// True when every length inside a Vorbis comment block fits in the block.
bool CommentsFit(const std::vector<unsigned char>& b) {
    std::uint64_t pos = 0;
    const auto take = [&](std::uint64_t n) {
        if (n > b.size() - pos)
            return false;
        pos += n;
        return true;
    };
    if (!take(4))
        return false;
    if (!take(Le32(b.data())))
        return false;
    if (!take(4))
        return false;
    const std::uint32_t count = Le32(b.data() + pos - 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!take(4) || !take(Le32(b.data() + pos - 4)))
            return false;
    }
    return true;
}

// True when every length inside a picture block fits in the block.
bool PictureFits(const std::vector<unsigned char>& b) {
    std::uint64_t pos = 0;
    const auto take = [&](std::uint64_t n) {
        if (n > b.size() - pos)
            return false;
        pos += n;
        return true;
    };
    // Type, then the MIME type and the description, each after its length.
    if (!take(4))
        return false;
    for (int i = 0; i < 2; ++i)
        if (!take(4) || !take(Be32(b.data() + pos - 4)))
            return false;
    // Width, height, depth, colours, then the picture after its length.
    if (!take(16) || !take(4))
        return false;
    return take(Be32(b.data() + pos - 4));
}

}  // namespace

std::vector<std::int64_t> FlacBrokenBlocks(int fd, std::int64_t fileSize) {
    std::vector<std::int64_t> broken;
    unsigned char magic[4];
    if (::pread(fd, magic, 4, 0) != 4 || std::memcmp(magic, "fLaC", 4) != 0)
        return broken;
    std::int64_t pos = 4;
    // Real streams have a handful of blocks; a bound keeps a hostile one from walking long.
    for (int n = 0; n < 1024 && pos + 4 <= fileSize; ++n) {
        unsigned char head[4];
        if (::pread(fd, head, 4, off_t(pos)) != 4)
            break;
        const int type = head[0] & 0x7F;
        const std::int64_t size = head[1] << 16 | head[2] << 8 | head[3];
        if (pos + 4 + size > fileSize)
            break;
        if (type == 4 || type == 6) {
            std::vector<unsigned char> body(static_cast<std::size_t>(size));
            if (::pread(fd, body.data(), body.size(), off_t(pos + 4)) != ssize_t(body.size()))
                break;
            if (!(type == 4 ? CommentsFit(body) : PictureFits(body)))
                broken.push_back(pos);
        }
        if ((head[0] & 0x80) != 0)
            break;
        pos += 4 + size;
    }
    return broken;
}

// The samples a FLAC stream really holds, from its last frame, or -1 when that cannot be
// told (no frame found at the end, something appended after it). STREAMINFO's count is
// written by the encoder and can be short of the frames (an edit, a broken tool); libsndfile
// would stop at it.
std::int64_t FlacSamplesHeld(int fd, std::int64_t fileSize) {
    unsigned char head[26];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) ||
        std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0)
        return -1;
    const int minBlock = head[8] << 8 | head[9];
    const int maxBlock = head[10] << 8 | head[11];
    // The last frame is no longer than the largest STREAMINFO names, when it names one.
    const std::int64_t maxFrame = head[15] << 16 | head[16] << 8 | head[17];
    const std::int64_t tail =
        std::min(fileSize, maxFrame > 0 ? std::min(maxFrame + 64, kFlacTailBytes) : kFlacTailBytes);
    std::vector<unsigned char> buf(static_cast<std::size_t>(tail));
    if (::pread(fd, buf.data(), buf.size(), off_t(fileSize - tail)) != ssize_t(buf.size()))
        return -1;
    const unsigned char* end = buf.data() + buf.size();
    for (std::size_t i = buf.size() >= 8 ? buf.size() - 8 : 0; i-- > 0;) {
        if (buf[i] != 0xFF)
            continue;
        const std::int64_t held =
            FlacFrameEnd(buf.data() + i, end, minBlock == maxBlock ? minBlock : 0);
        if (held >= 0)
            return held;
    }
    return -1;
}

}  // namespace vadav
