/*
 * Parses MPEG audio Layer III headers and side information, and takes apart and rejoins streams
 * whose main data reach back into earlier frames through the bit reservoir. Splitter buffers the
 * written bytes, sets aside a leading ID3v2 tag and tag frame as a prefix, and hands each audio
 * frame to its sink together with a pointer to that frame's main data in a sliding window of the
 * reservoir. Joiner takes such frames, rewrites main_data_begin so each frame's data pack into the
 * free space left by the frames before it, and emits frames once their slots can take no more
 * data. Follows tells whether a run of frames fits after a given amount of free space, and Crc16
 * and PatchTag fill in the Xing/LAME tag frame once the stream's length, seek points and CRC are
 * known.
 */
#include "vadav/encode/layer3.h"

#include <algorithm>
#include <cstring>

namespace vadav::layer3 {

namespace {

// Reads bits most significant first.
class BitReader {
public:
    BitReader(const unsigned char* data, int bytes) : m_data(data), m_bits(bytes * 8) {}
    unsigned read(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++m_pos) {
            // Bits past the end read as zeros rather than out of bounds, so a short
            // side-information block yields zero fields instead of a crash.
            const int bit = m_pos < m_bits ? (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1 : 0;
            v = (v << 1) | unsigned(bit);
        }
        return v;
    }
    void skip(int n) { m_pos += n; }

private:
    const unsigned char* m_data;
    int m_bits;
    int m_pos = 0;
};

// A frame counts as the tag frame when everything after its 4-byte header is zero, or when "Xing"
// or "Info" follows its side information.
bool IsTagFrame(const unsigned char* frame, const Header& h) {
    // libmp3lame writes a blank frame first and fills it in at the end.
    if (std::all_of(frame + 4, frame + h.frameBytes, [](unsigned char b) { return b == 0; }))
        return true;
    const int at = h.headBytes;
    return h.frameBytes >= at + 4 &&
           (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0);
}

void PutBe32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

bool ParseHeader(const unsigned char* h, Header& out) {
    static const int kBitrates1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitrates2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    // The 11 sync bits must all be set. Version 1 is reserved, and a layer field of 1 means Layer
    // III.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Bitrate index 0 (free format) and 15, and rate index 3, have no table entry and are refused.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    out.mpeg1 = version == 3;
    const int rate = kRates[out.mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const int kbps = out.mpeg1 ? kBitrates1[bitrateIndex] : kBitrates2[bitrateIndex];
    const int padding = (h[2] >> 1) & 1;
    out.channels = (h[3] >> 6) == 3 ? 1 : 2;
    out.crc = (h[1] & 1) == 0;
    out.samples = out.mpeg1 ? 1152 : 576;
    // Integer division drops the fraction. For example, 128 kbit/s at 44100 Hz gives 144000 * 128
    // / 44100 = 417, or 418 with the padding bit set.
    out.frameBytes = (out.mpeg1 ? 144000 : 72000) * kbps / rate + padding;
    out.sideInfoBytes = out.mpeg1 ? (out.channels == 1 ? 17 : 32) : (out.channels == 1 ? 9 : 17);
    out.headBytes = 4 + (out.crc ? 2 : 0) + out.sideInfoBytes;
    // The widest backstep main_data_begin can hold: 9 bits for MPEG-1, 8 for MPEG-2 and 2.5.
    out.maxBackstep = out.mpeg1 ? 511 : 255;
    // A frame too short to hold more than its header and side information is treated as no frame
    // at all.
    return out.frameBytes > out.headBytes;
}

bool ParseSideInfo(const unsigned char* frame, const Header& h, Frame& out) {
    BitReader bits(frame + h.headBytes - h.sideInfoBytes, h.sideInfoBytes);
    const int channels = h.channels;
    const int granules = h.mpeg1 ? 2 : 1;
    out.frameBytes = h.frameBytes;
    out.headBytes = h.headBytes;
    out.mainDataBegin = int(bits.read(h.mpeg1 ? 9 : 8));
    // Skips the private bits, whose width depends on the version and the channel count.
    bits.skip(h.mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (h.mpeg1)
        bits.skip(4 * channels);  // scfsi
    long total = 0;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            total += long(bits.read(12));  // part2_3_length
            bits.skip(9);                  // big_values
            const unsigned gain = bits.read(8);
            bits.skip(h.mpeg1 ? 4 : 9);  // scalefac_compress
            unsigned blockType = 0;
            if (bits.read(1) != 0) {  // window switching
                blockType = bits.read(2);
                // With window switching: mixed flag (1 bit), two table selects (10 bits), three
                // subblock gains (9 bits). Without it (next branch): three table selects and the
                // two region counts.
                bits.skip(1 + 10 + 9);
            } else {
                bits.skip(15 + 4 + 3);
            }
            // Skips preflag, scalefac_scale and count1table_select; MPEG-2 has no preflag, hence 2
            // bits.
            bits.skip(h.mpeg1 ? 3 : 2);
            if (gr == granules - 1) {
                out.lastBlockType[ch] = static_cast<unsigned char>(blockType);
                out.lastGlobalGain[ch] = static_cast<unsigned char>(gain);
            }
        }
    }
    // Mono fills the second entry too, so readers may index either channel.
    if (channels == 1) {
        out.lastBlockType[1] = out.lastBlockType[0];
        out.lastGlobalGain[1] = out.lastGlobalGain[0];
    }
    // part2_3_length counts bits; rounding up to whole bytes gives the main data this frame needs.
    out.dataBytes = int((total + 7) / 8);
    // The data must fit in the reservoir they reach back into plus this frame's own slot. Splitter
    // relies on this to keep its data pointer inside the bytes it holds.
    return out.dataBytes <= out.mainDataBegin + out.slotBytes();
}

void SetMainDataBegin(unsigned char* frame, const Header& h, int value) {
    unsigned char* si = frame + h.headBytes - h.sideInfoBytes;
    if (h.mpeg1) {
        // In MPEG-1 the 9-bit value spans the first byte and the top bit of the second. The low 7
        // bits of that second byte belong to other fields and are kept.
        si[0] = static_cast<unsigned char>(value >> 1);
        si[1] = static_cast<unsigned char>((si[1] & 0x7F) | ((value & 1) << 7));
    } else {
        si[0] = static_cast<unsigned char>(value);
    }
}

// Only the first error is kept; once set, feed refuses all further input.
bool Splitter::fail(const std::string& why) {
    if (m_error.empty())
        m_error = why;
    return false;
}

bool Splitter::feed(const unsigned char* data, std::size_t bytes) {
    if (!m_error.empty())
        return false;
    // The consumed front is dropped only when it is at least half the buffer, so the erase cost
    // stays in proportion to the bytes read.
    if (m_used > 0 && m_used >= m_buffer.size() / 2) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_used));
        m_used = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + bytes);
    for (;;) {
        const std::size_t left = m_buffer.size() - m_used;
        const unsigned char* p = m_buffer.data() + m_used;
        // The ID3v2 tag is looked for only before the first frame, and only once.
        if (!m_started && m_prefix.empty() && left >= 3 && std::memcmp(p, "ID3", 3) == 0) {
            if (left < 10)
                return true;
            // The size is four 7-bit groups, most significant first. Bytes 00 00 02 01 give (2 <<
            // 7) | 1 = 257, so the whole tag is 267 bytes, or 277 with a footer.
            const std::size_t size = (std::size_t(p[6] & 0x7F) << 21) |
                                     (std::size_t(p[7] & 0x7F) << 14) |
                                     (std::size_t(p[8] & 0x7F) << 7) | std::size_t(p[9] & 0x7F);
            const std::size_t tag = 10 + size + ((p[5] & 0x10) != 0 ? 10 : 0);
            if (left < tag)
                return true;
            m_prefix.assign(p, p + tag);
            m_used += tag;
            continue;
        }
        if (left < 4)
            return true;
        Header h;
        if (!ParseHeader(p, h))
            return fail("not a Layer III frame where one should begin");
        if (h.crc)
            return fail("frames with a CRC cannot be joined");
        if (left < std::size_t(h.frameBytes))
            return true;
        if (!m_started) {
            m_started = true;
            // Only the stream's first frame can be the tag frame. It joins the prefix at
            // m_tagOffset and never reaches the sink.
            if (IsTagFrame(p, h)) {
                m_tagOffset = long(m_prefix.size());
                m_tagBytes = h.frameBytes;
                m_prefix.insert(m_prefix.end(), p, p + h.frameBytes);
                m_used += std::size_t(h.frameBytes);
                continue;
            }
        }
        Frame f;
        if (!ParseSideInfo(p, h, f))
            return fail("a frame's main data reach past its end");
        // Positions count main-data bytes from the start of the stream. m_mainBase is the position
        // of m_main's first byte.
        const std::int64_t slotStart = m_mainBase + std::int64_t(m_main.size());
        const std::int64_t dataStart = slotStart - f.mainDataBegin;
        // The reservoir reaches back beyond the bytes still kept; this also catches a first frame
        // with a nonzero backstep.
        if (dataStart < m_mainBase)
            return fail("a frame's main data begin before the stream does");
        m_main.insert(m_main.end(), p + h.headBytes, p + h.frameBytes);
        // The data pointer stays valid only during this call, because the trim below may move
        // m_main.
        m_sink(f, p, m_main.data() + (dataStart - m_mainBase));
        m_used += std::size_t(h.frameBytes);
        // Keep more than the deepest reservoir and a frame after it.
        constexpr std::size_t kKeep = 4096;
        // Trimming to 4096 bytes whenever 8192 are exceeded keeps far more than the 511-byte
        // deepest backstep.
        if (m_main.size() > 2 * kKeep) {
            const std::size_t drop = m_main.size() - kKeep;
            m_main.erase(m_main.begin(), m_main.begin() + std::ptrdiff_t(drop));
            m_mainBase += std::int64_t(drop);
        }
    }
}

bool Joiner::add(const Frame& frame, const unsigned char* head, const unsigned char* data) {
    Header h;
    if (!ParseHeader(head, h))
        return false;
    const int slot = frame.slotBytes();
    // The data can start no earlier than the end of the data already written, and never further
    // back than the frame's own backstep.
    const int back = std::min<std::int64_t>(m_slotEnd - m_dataEnd, frame.mainDataBegin);
    // For example, with slots ending at 1000, data at 900, and a frame with main_data_begin 300, a
    // 400-byte slot and 450 bytes of data, back is 100. Since 450 ≤ 500, the data fill 900..1350.
    if (frame.dataBytes > back + slot)
        return false;
    Pending p;
    // The slot starts zeroed, so bytes no data reach stay zero when written out.
    p.bytes.assign(std::size_t(frame.frameBytes), 0);
    std::memcpy(p.bytes.data(), head, std::size_t(frame.headBytes));
    SetMainDataBegin(p.bytes.data(), h, back);
    p.headBytes = frame.headBytes;
    p.slotStart = m_slotEnd;
    m_pending.push_back(std::move(p));
    m_slotEnd += slot;

    // The data run from `back` bytes before this slot over the slots held back.
    std::int64_t at = m_slotEnd - slot - back;
    const unsigned char* src = data;
    int left = frame.dataBytes;
    for (Pending& q : m_pending) {
        const std::int64_t qSlot = std::int64_t(q.bytes.size()) - q.headBytes;
        const std::int64_t qEnd = q.slotStart + qSlot;
        if (left == 0)
            break;
        if (at >= qEnd)
            continue;
        const std::int64_t n = std::min<std::int64_t>(left, qEnd - at);
        std::memcpy(q.bytes.data() + q.headBytes + (at - q.slotStart), src, std::size_t(n));
        src += n;
        at += n;
        left -= int(n);
    }
    // The next frame's data cannot begin before this point, so every held slot ending at or before
    // it is complete.
    m_dataEnd = m_slotEnd - slot - back + frame.dataBytes;
    return flushBefore(m_dataEnd);
}

bool Joiner::flushBefore(std::int64_t position) {
    // A slot that ends before the data written so far cannot receive any more.
    while (!m_pending.empty()) {
        const Pending& q = m_pending.front();
        const std::int64_t qEnd = q.slotStart + std::int64_t(q.bytes.size()) - q.headBytes;
        if (qEnd > position)
            break;
        // A false from the sink stops the flush and is passed on; frames not yet written stay
        // pending.
        if (!m_sink(q.bytes.data(), q.bytes.size()))
            return false;
        m_pending.pop_front();
    }
    return true;
}

// Writes every slot still held, with unused bytes left at zero. Call it once after the last frame.
bool Joiner::finish() {
    return flushBefore(m_slotEnd);
}

// Simulates Joiner's packing after freeBytes of free space. For example, with 50 free bytes, a
// frame with main_data_begin 120, a 400-byte slot and 300 bytes of data leaves 150 free, and a
// next frame with main_data_begin 100 then lies as its encoder placed it.
bool Follows(int freeBytes, const Frame* frames, std::size_t count) {
    std::int64_t room = freeBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const Frame& f = frames[i];
        if (room >= f.mainDataBegin)
            return true;  // laid out as its own encoder did, and so is every frame after it
        if (f.dataBytes > room + f.slotBytes())
            return false;
        room = room + f.slotBytes() - f.dataBytes;
    }
    // Every frame had to be moved, or there were none.
    return false;
}

// A reflected table-driven CRC-16 with polynomial 0xA001, fed least significant bit first. Passing
// the previous result as crc continues it over the next piece.
unsigned Crc16(const unsigned char* data, std::size_t bytes, unsigned crc) {
    static const auto kTable = [] {
        std::vector<unsigned> t(256);
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? (c >> 1) ^ 0xA001 : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < bytes; ++i)
        crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF];
    return crc & 0xFFFF;
}

bool PatchTag(std::vector<unsigned char>& tag, std::int64_t frames, std::int64_t streamBytes,
              const std::vector<std::int64_t>& frameOffsets, int delay, int padding,
              unsigned musicCrc) {
    Header h;
    if (tag.size() < 4 || !ParseHeader(tag.data(), h))
        return false;
    const std::size_t x = std::size_t(h.headBytes);  // "Xing" or "Info"
    const std::size_t lame = x + 120;
    // The tag must be exactly one frame, long enough for the LAME extension at x + 120, with the
    // frames, bytes and seek-table flags all set.
    if (tag.size() < lame + 36 || tag.size() != std::size_t(h.frameBytes) ||
        (std::memcmp(&tag[x], "Xing", 4) != 0 && std::memcmp(&tag[x], "Info", 4) != 0) ||
        (tag[x + 7] & 0x07) != 0x07)  // frames, bytes and seek table, where they are looked for
        return false;
    PutBe32(&tag[x + 8], std::uint32_t(frames));
    PutBe32(&tag[x + 12], std::uint32_t(streamBytes));
    // The seek table: where each percent of the playing time begins, in 256ths of the stream.
    for (int i = 0; i < 100; ++i) {
        std::int64_t pos = 0;
        // Entry i takes the offset of the frame at i percent of the frames, scaled to 256ths of
        // the stream and capped at 255. With 1000 frames, entry 50 uses frame 500; at offset
        // 200000 of 400000 bytes that gives 128.
        if (!frameOffsets.empty() && streamBytes > 0) {
            const std::size_t index = std::min(
                frameOffsets.size() - 1, std::size_t(std::int64_t(frameOffsets.size()) * i / 100));
            pos = i == 0 ? 0 : frameOffsets[index] * 256 / streamBytes;
        }
        tag[x + 16 + std::size_t(i)] = static_cast<unsigned char>(std::min<std::int64_t>(255, pos));
    }
    // Delay and padding are 12 bits each, packed across three bytes. A delay of 576 (0x240) gives
    // 0x24, then 0 in the high nibble of the next byte.
    delay = std::clamp(delay, 0, 4095);
    padding = std::clamp(padding, 0, 4095);
    tag[lame + 21] = static_cast<unsigned char>(delay >> 4);
    tag[lame + 22] = static_cast<unsigned char>(((delay & 15) << 4) | (padding >> 8));
    tag[lame + 23] = static_cast<unsigned char>(padding & 0xFF);
    PutBe32(&tag[lame + 28], std::uint32_t(streamBytes));
    tag[lame + 32] = static_cast<unsigned char>(musicCrc >> 8);
    tag[lame + 33] = static_cast<unsigned char>(musicCrc);
    // The tag's own CRC covers every byte before it, so it must be computed after all the fields
    // above are written.
    const unsigned tagCrc = Crc16(tag.data(), lame + 34);
    tag[lame + 34] = static_cast<unsigned char>(tagCrc >> 8);
    tag[lame + 35] = static_cast<unsigned char>(tagCrc);
    return true;
}

}  // namespace vadav::layer3
