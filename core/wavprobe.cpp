#include "core/wavprobe.h"

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "core/celltext.h"
#include "core/pathrules.h"
#include "vadav/chunks/chunkreader.h"
#include "vadav/vadav.h"

namespace qar {

namespace {

// How much of a file is read at first to find its format: enough for the plain 44-byte
// header and a few small chunks. Copying more for every file would cost more than the rare
// second read for a long header (a bext chunk, a big LIST) does.
constexpr std::size_t kHeaderFirstBytes = 512;
// The most that is read before the header is left to the library.
constexpr std::size_t kHeaderMaxBytes = 16384;

enum class Header {
    Plain,     // a plain PCM header: the format is known
    Other,     // anything else: the library reads the file
    NeedMore,  // the header goes on past the bytes read
};

// The format of a WAV file from its first n bytes, when the header is of the plain kind
// nearly every WAV file has: "RIFF", "WAVE", then chunks of even size, a PCM format chunk
// and then the data chunk. Anything else (RIFX, RF64, extensible or other codings, odd
// sizes, a format the encoder library refuses) is Other, and the library reads the file
// itself: so the list never shows a format the library would not report.
Header ReadPlainPcmHeader(const unsigned char* p, std::size_t n, std::uint64_t fileSize, int* rate,
                          int* bits, int* channels) {
    const vadav::ChunkReader chunks = vadav::ChunkReader::InMemory(p, n, fileSize);
    vadav::FormHeader form;
    if (n < 12 || fileSize < n || !chunks.form(form) || !form.is("RIFF", "WAVE"))
        return Header::Other;
    const Header more = n < fileSize ? Header::NeedMore : Header::Other;
    bool haveFmt = false;
    std::uint64_t pos = 12;
    for (;;) {
        vadav::ChunkHeader chunk;
        if (pos + 8 > n || !chunks.chunk(pos, fileSize, false, chunk))
            return more;
        if (!chunk.plausible())
            return Header::Other;
        const std::uint64_t size = chunk.size;
        const std::uint64_t body = chunk.body();
        const std::uint64_t avail = fileSize - body;
        if (chunk.is("fmt ")) {
            if (haveFmt || size < 16 || size > avail)
                return Header::Other;
            unsigned char f[16];
            if (body + 16 > n || !chunks.read(body, f, sizeof f))
                return more;
            const std::uint32_t ch = vadav::Get16(f + 2, false);
            const std::uint32_t hz = vadav::Get32(f + 4, false);
            const std::uint32_t align = vadav::Get16(f + 12, false);
            const std::uint32_t width = vadav::Get16(f + 14, false);
            const std::uint32_t sampleBytes = (width + 7) / 8;
            // A rate no recording has is left to the library, which names the fault.
            if (vadav::Get16(f, false) != 1 || ch == 0 || hz < std::uint32_t(VADAV_LOWEST_RATE) ||
                hz > std::uint32_t(VADAV_HIGHEST_RATE) || width == 0 || sampleBytes > 4 ||
                align != sampleBytes * ch)
                return Header::Other;
            *rate = int(hz);
            *bits = int(sampleBytes * 8);
            *channels = int(ch);
            haveFmt = true;
        } else if (chunk.is("data")) {
            // Once both are found nothing later in the file changes the answer.
            return haveFmt ? Header::Plain : Header::Other;
        }
        if ((size & 1) != 0 || size > avail)
            return Header::Other;
        pos = vadav::ChunkReader::Next(body, size);
        if (pos >= fileSize)
            return Header::Other;
    }
}

}  // namespace

WavFacts ExamineWav(int dirFd, const std::string& folder, const std::string& name, bool anyInput) {
    WavFacts facts;
    bool decided = false;
    // Without blocking: a FIFO named *.wav must not hang the scan; no controlling terminal
    // is taken from a device either.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        if (fstat(fd, &facts.st) == 0) {
            facts.haveStat = true;
            if (!S_ISREG(facts.st.st_mode)) {
                // The library reads regular files only; anything else is a format error.
                facts.info = FormatInfoCell(1, 0, 0, 0, 0);
                decided = true;
            } else {
                unsigned char buf[kHeaderMaxBytes];
                const auto size = std::uint64_t(facts.st.st_size);
                std::size_t have = 0;
                std::size_t want = kHeaderFirstBytes;
                int rate = 0, bits = 0, channels = 0;
                for (;;) {
                    const ssize_t got = read(fd, buf + have, want - have);
                    if (got <= 0)
                        break;
                    have += std::size_t(got);
                    const Header h = ReadPlainPcmHeader(buf, have, size, &rate, &bits, &channels);
                    // More than two channels are told as such when any input is read.
                    if (h == Header::Plain && (!anyInput || channels <= 2)) {
                        facts.info = FormatInfoCell(0, rate, bits, channels, 1);
                        decided = true;
                    }
                    if (h != Header::NeedMore || want == kHeaderMaxBytes)
                        break;
                    want = kHeaderMaxBytes;
                }
            }
        }
        close(fd);
    }
    if (!decided) {
        const std::string path = SubfolderPath(folder, name);
        int rate = 0, bits = 0, channels = 0, format = 0, isFloat = 0;
        if (anyInput &&
            vadav_read_sound_info(path.c_str(), &rate, &bits, &channels, &isFloat) == 0) {
            char coding[32] = "";
            vadav_read_sound_coding(path.c_str(), coding, int(sizeof coding));
            facts.info = FormatSoundInfoCell(rate, bits, channels, isFloat != 0, coding);
        } else {
            const int rc = readWavInfo(path.c_str(), &rate, &bits, &channels, &format);
            facts.info = FormatInfoCell(rc, rate, bits, channels, format);
        }
    }
    // An entry that cannot be opened (a dangling link, no read permission) still shows its
    // size and date when its status can be had: following links, else the link's own.
    if (!facts.haveStat)
        facts.haveStat = fstatat(dirFd, name.c_str(), &facts.st, 0) == 0 ||
                         fstatat(dirFd, name.c_str(), &facts.st, AT_SYMLINK_NOFOLLOW) == 0;
    return facts;
}

}  // namespace qar
