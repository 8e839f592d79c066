// The parts of the Layer III bit stream that stitching separately encoded stretches into one
// stream needs: frame headers, the side information's main_data_begin and data lengths, and
// the bit reservoir that lets a frame's main data start in earlier frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vadav::layer3 {

struct Header {
    int frameBytes = 0;     // whole frame: header, side information and slot
    int headBytes = 0;      // header and side information (and CRC)
    int sideInfoBytes = 0;  // without header and CRC
    int samples = 0;        // per channel
    int channels = 0;
    bool mpeg1 = false;
    bool crc = false;
    int maxBackstep = 0;  // the largest main_data_begin the field can hold
};

// Parses the four header bytes of a Layer III frame; false for anything else (free format
// included).
bool ParseHeader(const unsigned char* h, Header& out);

// One frame with its main data taken out of the reservoir.
struct Frame {
    int frameBytes = 0;
    int headBytes = 0;
    int mainDataBegin = 0;  // as the encoder wrote it: bytes back from the slot's start
    int dataBytes = 0;      // the main data proper (part2_3_length of all granules), whole bytes
    // Block type of the last granule of each channel: the first window of the next frame
    // must fit it, or the overlap of the two does not cancel its aliasing.
    unsigned char lastBlockType[2] = {0, 0};
    // Global gain of the last granule of each channel; tells whether two encoders have come
    // to the same decisions.
    unsigned char lastGlobalGain[2] = {0, 0};
    int slotBytes() const { return frameBytes - headBytes; }
};

// Reads the side information of a frame whose header parsed as h.
bool ParseSideInfo(const unsigned char* frame, const Header& h, Frame& out);

// Rewrites main_data_begin in the side information of a frame (no CRC).
void SetMainDataBegin(unsigned char* frame, const Header& h, int value);

// Cuts the byte stream an encoder writes into frames, each with its own main data.
// An ID3v2 tag and a Xing/LAME tag frame at the very start are kept apart as the prefix.
class Splitter {
public:
    // head: header and side information; data: the frame's main data (frame.dataBytes).
    using Sink = std::function<void(const Frame& frame, const unsigned char* head,
                                    const unsigned char* data)>;

    explicit Splitter(Sink sink) : m_sink(std::move(sink)) {}

    // False once the stream was found broken; error() then says how.
    bool feed(const unsigned char* data, std::size_t bytes);
    // True when every byte fed belonged to a whole frame (or to the prefix).
    bool atFrameBoundary() const { return m_buffer.size() == m_used; }
    const std::string& error() const { return m_error; }

    const std::vector<unsigned char>& prefix() const { return m_prefix; }
    // Where the tag frame lies within the prefix; -1 without one.
    long tagOffset() const { return m_tagOffset; }
    int tagBytes() const { return m_tagBytes; }

private:
    bool fail(const std::string& why);

    Sink m_sink;
    std::vector<unsigned char> m_buffer;  // bytes not yet part of a whole frame start at m_used
    std::size_t m_used = 0;
    bool m_started = false;
    std::vector<unsigned char> m_prefix;
    long m_tagOffset = -1;
    int m_tagBytes = 0;
    // The last slots, concatenated: the reservoir the next frames may draw on.
    std::vector<unsigned char> m_main;
    std::int64_t m_mainBase = 0;  // stream position of m_main[0]
    std::string m_error;
};

// Lays frames whose main data were taken out back into one stream. Each frame's data start as
// far back as the original did, or as far as the room left by the frames before allows.
class Joiner {
public:
    using Sink = std::function<bool(const unsigned char* data, std::size_t bytes)>;

    explicit Joiner(Sink sink) : m_sink(std::move(sink)) {}

    // False when the frame's data do not fit (the caller should have checked with Follows),
    // or when the sink failed.
    bool add(const Frame& frame, const unsigned char* head, const unsigned char* data);
    // Writes every frame still held back.
    bool finish();
    // Bytes free at the end of the reservoir for the next frame.
    int freeBytes() const { return int(m_slotEnd - m_dataEnd); }

private:
    struct Pending {
        std::vector<unsigned char> bytes;
        int headBytes = 0;
        std::int64_t slotStart = 0;
    };
    bool flushBefore(std::int64_t position);

    Sink m_sink;
    std::deque<Pending> m_pending;
    std::int64_t m_slotEnd = 0;  // reservoir position after the last slot
    std::int64_t m_dataEnd = 0;  // reservoir position after the last frame's data
};

// Whether the frames can follow a stream that leaves `freeBytes` in its reservoir: each
// frame's data must fit, and within the frames given the stream must catch up with the
// layout the frames' own encoder made (from then on every frame fits as it did there).
bool Follows(int freeBytes, const Frame* frames, std::size_t count);

// CRC-16 (polynomial 0x8005, reflected) as the LAME tag uses it.
unsigned Crc16(const unsigned char* data, std::size_t bytes, unsigned crc = 0);

// Fills in a Xing/LAME tag frame made by libmp3lame for the stream that follows it.
// frameOffsets: where each audio frame begins, counted from the tag frame's first byte. False,
// with the tag untouched, when it is no such frame.
bool PatchTag(std::vector<unsigned char>& tag, std::int64_t frames, std::int64_t streamBytes,
              const std::vector<std::int64_t>& frameOffsets, int delay, int padding,
              unsigned musicCrc);

}  // namespace vadav::layer3
