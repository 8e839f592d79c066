#include "vadav/read/soundinput.h"

#include "vadav/chunks/chunkreader.h"
#include "vadav/read/blockframes.h"
#include "vadav/read/flacsamples.h"
#include "vadav/read/samplerates.h"
#include "vadav/read/wavfile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

namespace vadav {

namespace {

// The lowest rate MP3 has; slower recordings are brought up to it.
constexpr int kLowestMp3Rate = 8000;
// The highest MP3 rate; every rate up to it goes to the nearest MP3 rate.
constexpr int kHighestMp3Rate = 48000;
// The loudest sample passed on, 60 dB above full scale: a float recording may go past full
// scale, but a value near the float range would overflow libmp3lame's energies.
constexpr float kLoudest = 1000.0F;
// A recording longer than this (about 12 days at 192 kHz) is taken for a header that lies.
constexpr std::int64_t kMaxFrames = std::int64_t(1) << 38;

// Opens path for reading when it names a regular file. Opening without blocking keeps a FIFO
// or device named like a recording from hanging the caller.
int OpenRegularFd(const char* path, std::string& error, int* sysError = nullptr,
                  FileIdentity* identity = nullptr) {
    if (path == nullptr || *path == '\0') {
        error = "no file name";
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (sysError != nullptr)
            *sysError = errno;
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        ::close(fd);
        return -1;
    }
    if (st.st_size == 0) {
        error = "empty file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (identity != nullptr)
        *identity = FileIdentity::Of(st);
    return fd;
}

// libsndfile's reasons start with a capital and sometimes end with a full stop or a line
// break; ours are lower-case phrases that follow the file's name.
std::string Reason(const char* text) {
    std::string s = text != nullptr ? text : "cannot be read";
    while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = char(s[0] - 'A' + 'a');
    return s;
}

void Put32(unsigned char* p, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}

}  // namespace

// A recording as libsndfile reads it: the file's bytes, with header fields that the writer
// left wrong replaced (a WAV's sizes never written, a FLAC stream's short sample count), so
// libsndfile reads everything the file holds.
struct PatchedFile {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t pos = 0;
    std::vector<std::pair<sf_count_t, std::vector<unsigned char>>> patches;

    ~PatchedFile() {
        if (fd >= 0)
            ::close(fd);
    }

    static sf_count_t Length(void* self) { return static_cast<PatchedFile*>(self)->size; }
    static sf_count_t Tell(void* self) { return static_cast<PatchedFile*>(self)->pos; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        auto* f = static_cast<PatchedFile*>(self);
        const sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
        if (offset < -base)
            return -1;
        f->pos = base + offset;
        return f->pos;
    }
    static sf_count_t Read(void* buf, sf_count_t count, void* self) {
        auto* f = static_cast<PatchedFile*>(self);
        if (count <= 0 || f->pos >= f->size)
            return 0;
        const ssize_t got =
            ::pread(f->fd, buf, std::size_t(std::min(count, f->size - f->pos)), off_t(f->pos));
        if (got <= 0)
            return 0;
        auto* out = static_cast<unsigned char*>(buf);
        for (const auto& [at, bytes] : f->patches) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const sf_count_t k = at + sf_count_t(i) - f->pos;
                if (k >= 0 && k < got)
                    out[k] = bytes[i];
            }
        }
        f->pos += got;
        return got;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
};

namespace {

SNDFILE* OpenSound(const char* path, SF_INFO& info, std::string& error,
                   std::unique_ptr<PatchedFile>& source, int* sysError = nullptr,
                   FileIdentity* identity = nullptr) {
    source.reset();
    const int fd = OpenRegularFd(path, error, sysError, identity);
    if (fd < 0)
        return nullptr;
    auto patched = std::make_unique<PatchedFile>();
    patched->fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    patched->size = st.st_size;
    WavInfo wav;
    std::string wavError;
    const bool wavRead = ReadWavHeader(path, wav, wavError);
    if (!wavRead && wav.impossible) {
        // libsndfile would read some of these anyway, by guesses of its own.
        error = wavError;
        return nullptr;
    }
    if (wavRead && wav.sizeUnwritten && wav.dataBytes <= 0xFFFFFFFFu && wav.dataOffset >= 12) {
        // What the recorder would have written at its end.
        std::vector<unsigned char> riff(4), data(4);
        Put32(riff.data(),
              std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size) - 8, 0xFFFFFFFFu)),
              wav.bigEndian);
        Put32(data.data(), std::uint32_t(wav.dataBytes), wav.bigEndian);
        patched->patches.emplace_back(4, std::move(riff));
        patched->patches.emplace_back(sf_count_t(wav.dataOffset) - 4, std::move(data));
    }
    const std::int64_t flacHeld = FlacSamplesHeld(fd, st.st_size);
    if (flacHeld > 0) {
        unsigned char field[8];
        if (::pread(fd, field, sizeof field, 18) == ssize_t(sizeof field)) {
            std::uint64_t v = 0;
            for (unsigned char c : field)
                v = v << 8 | c;
            const std::uint64_t mask = (std::uint64_t(1) << 36) - 1;
            if ((v & mask) < std::uint64_t(flacHeld)) {
                v = (v & ~mask) | std::uint64_t(flacHeld);
                std::vector<unsigned char> bytes(8);
                for (int i = 7; i >= 0; --i, v >>= 8)
                    bytes[std::size_t(i)] = static_cast<unsigned char>(v);
                patched->patches.emplace_back(18, std::move(bytes));
            }
        }
    }
    for (const std::int64_t at : FlacBrokenBlocks(fd, st.st_size)) {
        unsigned char type = 0;
        if (::pread(fd, &type, 1, off_t(at)) == 1)
            patched->patches.emplace_back(
                at, std::vector<unsigned char>{static_cast<unsigned char>((type & 0x80) | 1)});
    }
    SF_VIRTUAL_IO io{};
    io.get_filelen = &PatchedFile::Length;
    io.seek = &PatchedFile::Seek;
    io.read = &PatchedFile::Read;
    io.write = &PatchedFile::Write;
    io.tell = &PatchedFile::Tell;
    info = SF_INFO{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, patched.get());
    if (file == nullptr) {
        error = Reason(sf_strerror(nullptr));
        return nullptr;
    }
    source = std::move(patched);
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > kMaxFrames) {
        error = "the header gives no usable channel count, rate or length";
        sf_close(file);
        return nullptr;
    }
    // No recording is made at 10 Hz or at 2 GHz: such a header lies.
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        error = "the header's sample rate, " + std::to_string(info.samplerate) +
                " Hz, is not one of real sound (1000 to 768000 Hz)";
        sf_close(file);
        return nullptr;
    }
    return file;
}

// The frame count an AIFF or AIFC file's COMM chunk promises, or -1 when it has none.
// libsndfile trusts the file's length over it, so a file cut short would otherwise be
// encoded as a shorter recording.
std::int64_t PromisedAiffFrames(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return -1;
    std::uint64_t fileSize = 0;
    if (fseeko(file, 0, SEEK_END) == 0)
        fileSize = std::uint64_t(std::max<off_t>(0, ftello(file)));
    const ChunkReader chunks(
        [file](std::uint64_t offset, unsigned char* out, std::size_t n) {
            return fseeko(file, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
        },
        fileSize);
    std::int64_t frames = -1;
    FormHeader form;
    if (chunks.form(form) && std::memcmp(form.id, "FORM", 4) == 0) {
        // A handful of chunks come before COMM in real files; a bound keeps a hostile one
        // from walking for long.
        std::uint64_t pos = 12;
        for (int n = 0; n < 64; ++n) {
            ChunkHeader ch;
            if (!chunks.chunk(pos, fileSize, true, ch))
                break;
            if (ch.is("COMM")) {
                unsigned char comm[6];
                if (ch.size >= sizeof comm && chunks.read(ch.body(), comm, sizeof comm))
                    frames = Get32(comm + 2, true);
                break;
            }
            pos = ChunkReader::Next(ch.body(), ch.size);
        }
    }
    std::fclose(file);
    return frames;
}

void Describe(const SF_INFO& info, SoundFormat& format) {
    format.sampleRate = info.samplerate;
    format.channels = info.channels;
    format.frames = info.frames;
    format.isFloat = false;
    format.coding = "";
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_IMA_ADPCM:
            format.coding = "IMA ADPCM";
            break;
        case SF_FORMAT_MS_ADPCM:
            format.coding = "MS ADPCM";
            break;
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
            format.coding = "G.72x ADPCM";
            break;
        case SF_FORMAT_VOX_ADPCM:
            format.coding = "VOX ADPCM";
            break;
        case SF_FORMAT_GSM610:
            format.coding = "GSM 6.10";
            break;
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
            format.coding = "NMS ADPCM";
            break;
        default:
            break;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
            format.bits = 8;
            format.coding = "\u00b5-law";
            break;
        case SF_FORMAT_ALAW:
            format.bits = 8;
            format.coding = "A-law";
            break;
        case SF_FORMAT_DPCM_8:
            format.bits = 8;
            break;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_ALAC_16:
            format.bits = 16;
            break;
        case SF_FORMAT_ALAC_20:
            format.bits = 20;
            break;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24:
            format.bits = 24;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            format.bits = 32;
            break;
        case SF_FORMAT_FLOAT:
            format.bits = 32;
            format.isFloat = true;
            break;
        case SF_FORMAT_DOUBLE:
            format.bits = 64;
            format.isFloat = true;
            break;
        default:
            format.bits = 0;
            break;
    }
}

}  // namespace

bool ReadSoundFormat(const char* path, SoundFormat& format, std::string& error) {
    format = SoundFormat();
    SF_INFO info{};
    std::unique_ptr<PatchedFile> source;
    SNDFILE* file = OpenSound(path, info, error, source);
    if (file == nullptr)
        return false;
    Describe(info, format);
    sf_close(file);
    return true;
}

int Mp3RateFor(int sampleRate) {
    // Highest first: the first rate at or below the input's, within its family.
    static const int k44[] = {44100, 22050, 11025};
    static const int k48[] = {48000, 24000, 12000};
    static const int k32[] = {32000, 16000, 8000};
    for (const int* family : {k44, k48, k32}) {
        for (int i = 0; i < 3; ++i)
            if (sampleRate == family[i])
                return sampleRate;
    }
    if (sampleRate < kLowestMp3Rate)
        return kLowestMp3Rate;
    if (sampleRate < kHighestMp3Rate) {
        // A rate just off an MP3 rate (47,999 Hz) is that rate, not the next one down with
        // its top octave gone; halfway between two, the higher one keeps more.
        int best = kLowestMp3Rate;
        for (const int* family : {k44, k48, k32}) {
            for (int i = 0; i < 3; ++i) {
                const int d = std::abs(family[i] - sampleRate);
                const int bestD = std::abs(best - sampleRate);
                if (d < bestD || (d == bestD && family[i] > best))
                    best = family[i];
            }
        }
        return best;
    }
    // Multiples of 11025 (88.2, 176.4 kHz) belong to 44.1; every other rate goes to the
    // highest rate of the 48 and 32 kHz families at or below it (64, 96, 192 kHz to 48).
    const bool cd = sampleRate % 11025 == 0;
    int best = kLowestMp3Rate;
    for (const int* family : {cd ? k44 : k48, k32}) {
        for (int i = 0; i < 3; ++i)
            if (family[i] <= sampleRate && family[i] > best)
                best = family[i];
        if (cd)
            break;
    }
    return best;
}

SoundInput::SoundInput() = default;

SoundInput::~SoundInput() {
    close();
}

void SoundInput::close() {
    if (m_resampler != nullptr)
        soxr_delete(m_resampler);
    m_resampler = nullptr;
    if (m_file != nullptr)
        sf_close(m_file);
    m_file = nullptr;
    m_source.reset();
}

bool SoundInput::open(const char* path) {
    close();
    m_error.clear();
    m_sysError = 0;
    m_format = SoundFormat();
    m_outDone = 0;
    m_inDone = 0;
    m_inputEnded = false;
    m_foldedStart = 0;
    m_foldedFrames = 0;
    m_identity = FileIdentity();
    m_replaced = 0;
    SF_INFO info{};
    m_file = OpenSound(path, info, m_error, m_source, &m_sysError, &m_identity);
    if (m_file == nullptr)
        return false;
    Describe(info, m_format);
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
        const std::int64_t promised = PromisedAiffFrames(path);
        if (promised > m_format.frames) {
            m_error = "the file ends before its sound does (" + std::to_string(m_format.frames) +
                      " of " + std::to_string(promised) + " frames)";
            close();
            return false;
        }
    }

    return setUp();
}

// Sets up the folding and the resampler for m_format.
bool SoundInput::setUp() {
    m_outChannels = std::min(m_format.channels, 2);
    if (m_format.channels > 2) {
        std::vector<int> map(std::size_t(m_format.channels));
        if (sf_command(m_file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       int(map.size() * sizeof(int))) != SF_TRUE)
            map.clear();
        m_fold = FoldToStereo(m_format.channels, map);
    }
    m_outRate = Mp3RateFor(m_format.sampleRate);
    if (m_outRate == m_format.sampleRate) {
        m_outFrames = m_format.frames;
    } else {
        // The duration kept: the input's length at the new rate, to the nearest sample.
        m_outFrames = (m_format.frames * m_outRate + m_format.sampleRate / 2) / m_format.sampleRate;
        soxr_error_t err = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        m_resampler = soxr_create(double(m_format.sampleRate), double(m_outRate),
                                  unsigned(m_outChannels), &err, nullptr, &quality, &runtime);
        if (m_resampler == nullptr || err != nullptr) {
            m_error = std::string("cannot resample: ") + (err != nullptr ? err : "out of memory");
            close();
            return false;
        }
    }
    m_raw.resize(std::size_t(kBlockFrames) * std::size_t(m_format.channels));
    m_folded.resize(std::size_t(kBlockFrames) * std::size_t(m_outChannels));
    return true;
}

bool SoundInput::openSame(const SoundInput& other) {
    close();
    m_error.clear();
    m_sysError = 0;
    m_outDone = 0;
    m_inDone = 0;
    m_inputEnded = false;
    m_foldedStart = 0;
    m_foldedFrames = 0;
    m_replaced = 0;
    if (other.m_source == nullptr) {
        m_error = "no file open";
        return false;
    }
    auto patched = std::make_unique<PatchedFile>();
    patched->fd = ::fcntl(other.m_source->fd, F_DUPFD_CLOEXEC, 0);
    if (patched->fd < 0) {
        m_sysError = errno;
        m_error = std::strerror(errno);
        return false;
    }
    patched->size = other.m_source->size;
    patched->patches = other.m_source->patches;
    SF_VIRTUAL_IO io{};
    io.get_filelen = &PatchedFile::Length;
    io.seek = &PatchedFile::Seek;
    io.read = &PatchedFile::Read;
    io.write = &PatchedFile::Write;
    io.tell = &PatchedFile::Tell;
    SF_INFO info{};
    m_file = sf_open_virtual(&io, SFM_READ, &info, patched.get());
    if (m_file == nullptr) {
        m_error = Reason(sf_strerror(nullptr));
        return false;
    }
    m_source = std::move(patched);
    m_format = other.m_format;
    m_identity = other.m_identity;
    return setUp();
}

bool SoundInput::seekOutput(std::int64_t frame) {
    if (m_file == nullptr) {
        m_error = "no file open";
        return false;
    }
    frame = std::clamp<std::int64_t>(frame, 0, m_outFrames);
    std::int64_t inputStart = frame;
    std::int64_t outputStart = frame;
    if (m_resampler != nullptr) {
        // The input restarts on a frame whose time is a whole output frame, so the restarted
        // output keeps the phase of the whole stream's; about 0.1 s before the frame asked
        // for, well over the high-quality filter's reach.
        const std::int64_t g = std::gcd(std::int64_t(m_format.sampleRate), std::int64_t(m_outRate));
        const std::int64_t inStep = m_format.sampleRate / g;
        const std::int64_t outStep = m_outRate / g;
        const std::int64_t lead = m_outRate / 10;
        const std::int64_t steps = std::max<std::int64_t>(0, frame - lead) / outStep;
        inputStart = steps * inStep;
        outputStart = steps * outStep;
        if (soxr_clear(m_resampler) != nullptr) {
            m_error = "cannot resample";
            return false;
        }
    }
    if (inputStart > m_format.frames)
        inputStart = m_format.frames;
    if (sf_seek(m_file, sf_count_t(inputStart), SEEK_SET) != sf_count_t(inputStart)) {
        m_error = Reason(sf_strerror(m_file));
        return false;
    }
    m_inDone = inputStart;
    m_outDone = outputStart;
    m_inputEnded = false;
    m_foldedStart = 0;
    m_foldedFrames = 0;
    std::vector<float> scratch(std::size_t(kBlockFrames) * std::size_t(m_outChannels));
    while (m_outDone < frame) {
        const long got =
            read(scratch.data(), long(std::min<std::int64_t>(kBlockFrames, frame - m_outDone)));
        if (got <= 0)
            return got == 0;
    }
    return true;
}

// Reads the next input block into m_folded (two channels at most). Returns the frames read,
// 0 at the end of the input, -1 on a read error.
long SoundInput::readInput(long frames) {
    const std::int64_t left = m_format.frames - m_inDone;
    const long want = long(std::min<std::int64_t>({frames, left, kBlockFrames}));
    if (want <= 0)
        return 0;
    const sf_count_t got = sf_readf_float(m_file, m_raw.data(), want);
    if (got != want) {
        // The length came from the header: a shorter read is a broken or cut file, and a
        // silently shortened MP3 would pass for a good one.
        const int code = sf_error(m_file);
        m_error = code != SF_ERR_NO_ERROR ? Reason(sf_strerror(m_file))
                                          : "the file ends before its sound does";
        return -1;
    }
    m_inDone += got;
    const int channels = m_format.channels;
    // A sample that is not a number (NaN, infinite) would poison the resampler's filter and
    // make libmp3lame abort the process: it becomes silence, and the caller is told how many.
    const std::size_t values = std::size_t(got) * std::size_t(channels);
    for (std::size_t i = 0; i < values; ++i) {
        if (!std::isfinite(m_raw[i])) {
            m_raw[i] = 0.0F;
            ++m_replaced;
        } else {
            m_raw[i] = std::clamp(m_raw[i], -kLoudest, kLoudest);
        }
    }
    if (channels <= 2) {
        std::copy_n(m_raw.data(), std::size_t(got) * std::size_t(channels), m_folded.data());
    } else {
        for (sf_count_t i = 0; i < got; ++i) {
            const float* in = m_raw.data() + i * channels;
            float l = 0.0F;
            float r = 0.0F;
            for (int c = 0; c < channels; ++c) {
                l += in[c] * m_fold[std::size_t(c)].left;
                r += in[c] * m_fold[std::size_t(c)].right;
            }
            m_folded[std::size_t(i) * 2] = l;
            m_folded[std::size_t(i) * 2 + 1] = r;
        }
    }
    return long(got);
}

long SoundInput::read(float* out, long maxFrames) {
    if (m_file == nullptr) {
        m_error = "no file open";
        return -1;
    }
    const std::int64_t left = m_outFrames - m_outDone;
    const long want = long(std::min<std::int64_t>(maxFrames, left));
    if (want <= 0)
        return 0;
    const std::size_t ch = std::size_t(m_outChannels);
    if (m_resampler == nullptr) {
        long done = 0;
        while (done < want) {
            const long got = readInput(want - done);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            std::copy_n(m_folded.data(), std::size_t(got) * ch, out + std::size_t(done) * ch);
            done += got;
        }
        m_outDone += done;
        return done;
    }
    long done = 0;
    while (done < want) {
        if (m_foldedFrames == 0 && !m_inputEnded) {
            const long got = readInput(kBlockFrames);
            if (got < 0)
                return -1;
            m_foldedStart = 0;
            m_foldedFrames = std::size_t(got);
            m_inputEnded = got == 0;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        // At the end of the input, a null input tells libsoxr to give out what it holds.
        const float* in = m_inputEnded ? nullptr : m_folded.data() + m_foldedStart * ch;
        const soxr_error_t err =
            soxr_process(m_resampler, in, m_inputEnded ? 0 : m_foldedFrames, &used,
                         out + std::size_t(done) * ch, std::size_t(want - done), &made);
        if (err != nullptr) {
            m_error = std::string("cannot resample: ") + err;
            return -1;
        }
        m_foldedStart += used;
        m_foldedFrames -= used;
        done += long(made);
        if (m_inputEnded && made == 0) {
            // The resampler is empty: its output may fall a sample or two short of the
            // duration, which silence makes up.
            std::fill(out + std::size_t(done) * ch, out + std::size_t(want) * ch, 0.0F);
            done = want;
        }
    }
    m_outDone += done;
    return done;
}

}  // namespace vadav
