// WAV header parsing and PCM sample reading for vadav.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vadav/read/fileidentity.h"

namespace vadav {

// What the header of a WAV file says, as far as the encoder cares.
struct WavInfo {
    int sampleRate = 0;
    int bitsPerSample = 0;  // container bits per sample: 8, 16, 24 or 32 for PCM
    int channels = 0;
    int format = 0;  // 1 for PCM (plain or extensible); minus the coding's format tag otherwise
    int blockAlign = 0;
    bool bigEndian = false;        // RIFX
    std::uint64_t dataOffset = 0;  // byte offset of the first sample
    std::uint64_t dataBytes = 0;   // sample bytes actually present in the file (never past its end)
    std::uint64_t frames = 0;      // dataBytes / blockAlign
    // The frames the data chunk's size promises: more than frames when the file was cut short
    // (a recorder that crashed, a copy that stopped); frames when it holds them all or gives
    // no size (a stream's placeholder).
    std::uint64_t promisedFrames = 0;
    // The data chunk's size was 0 (never written: a recorder still at work or one that
    // crashed) with sound after it, which was taken to the end of the file.
    bool sizeUnwritten = false;
    // The format chunk describes no sound there can be (no channels, a rate no recording has,
    // a block size that does not fit its samples): every reader must refuse the file.
    bool impossible = false;
    // Texts of a LIST/INFO chunk: four-letter id ("INAM", "IART", ...) and value.
    std::vector<std::pair<std::string, std::string>> infoTags;
};

// Reads the header of the file at path. Returns true when it names a WAV file whose format
// chunk and data chunk were found; info.format may then still be negative (not PCM). On
// false, error holds a short reason and info.format may be negative when the coding was seen.
bool ReadWavHeader(const char* path, WavInfo& info, std::string& error);

// Reads PCM samples of a WAV file, interleaved, each widened to a left-justified int32
// (full scale = INT32_MIN..INT32_MAX), whatever the file's width, sign or byte order.
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens the file and reads its header. False with error() set when it is not readable
    // PCM (8, 16, 24 or 32 bits).
    bool open(const char* path);
    // Opens the very file `other` has open, at the start of its data, whatever its path names
    // by now. Readers of one file read side by side without disturbing each other.
    bool openSame(const WavReader& other);
    const WavInfo& info() const { return m_info; }
    // The file as it was when opened by path.
    const FileIdentity& identity() const { return m_identity; }
    const std::string& error() const { return m_error; }
    // The system's error number behind the last failure (no permission, a read error), 0
    // when the file itself was at fault (not PCM, cut short).
    int sysError() const { return m_sysError; }

    // Reads up to maxFrames frames into out (room for maxFrames * channels values). Returns
    // the frames read: 0 at the end of the data, -1 on a read error (error() says why).
    long readFrames(std::int32_t* out, long maxFrames);
    std::uint64_t framesRead() const { return m_framesRead; }
    // Moves to the given frame of the data (at most its end); the next read starts there.
    bool seekFrame(std::uint64_t frame);
    void close();

private:
    std::FILE* m_file = nullptr;
    int m_fd = -1;  // m_file's; samples are read at their offsets, never at the file's position
    FileIdentity m_identity;
    WavInfo m_info;
    std::string m_error;
    int m_sysError = 0;
    std::uint64_t m_framesRead = 0;
    std::vector<unsigned char> m_raw;
};

}  // namespace vadav
