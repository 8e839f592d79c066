#include "view/folderscan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vadav/chunks/chunkreader.h"
#include "vadav/vadav.h"
#include "view/celltext.h"
#include "view/pathrules.h"
#include "view/programfolder.h"

namespace qar {

struct FolderScan::Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // as the listing gives it
};

// One folder's entries, sorted, and the folder itself, open, so that its files are reached
// by name relative to it rather than by their full paths.
struct FolderScan::Listing {
    DIR* dir = nullptr;
    struct stat self {};
    std::vector<Entry> entries;

    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() { Close(); }
    int Fd() const { return dirfd(dir); }
    void Close() {
        if (dir)
            closedir(dir);
        dir = nullptr;
    }
};

namespace {

// How much of a file is read at first to find its format: enough for the plain 44-byte
// header and a few small chunks. Copying more for every file would cost more than the rare
// second read for a long header (a bext chunk, a big LIST) does.
constexpr std::size_t kHeaderFirstBytes = 512;
// The most that is read before the header is left to the library.
constexpr std::size_t kHeaderMaxBytes = 16384;

// "*.wav" without regard to case, as the file list has always matched it.
bool MatchesWav(const std::string& name) {
    if (name.size() < 4)
        return false;
    const char* ext = name.c_str() + name.size() - 4;
    return ext[0] == '.' && FoldCase(ext[1]) == 'w' && FoldCase(ext[2]) == 'a' &&
           FoldCase(ext[3]) == 'v';
}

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

struct WavFacts {
    std::string info;  // the Info cell
    struct stat st {};
    bool haveStat = false;
};

// The Info cell and the status of one entry of an open folder. A plain file costs an open,
// a status query, one read and a close; anything unusual is left to the encoder library.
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
            facts.info = FormatSoundInfoCell(rate, bits, channels, isFloat != 0);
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

}  // namespace

bool FolderScan::GoOn() {
    if (m_beforeEntry)
        m_beforeEntry();
    if (m_stop && m_stop->load(std::memory_order_relaxed))
        m_result.cancelled = true;
    return !m_result.cancelled;
}

// Reads a folder's entries, sorted. The folder's identity comes from the opened handle
// itself, so a folder replaced between the check and the listing cannot slip past the
// cycle guard. A folder that cannot be opened is reported; one of the kernel's own file
// systems is not read, and reported only when it is the folder asked for.
bool FolderScan::ListFolder(const std::string& folder, bool isSource, Listing& listing) {
    listing.entries.clear();
    int error = ENOENT;
    if (!folder.empty()) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        error = errno;
        if (fd >= 0) {
            if (m_pseudo.IsPseudo(fd)) {
                close(fd);
                if (isSource)
                    m_result.unreadable.push_back({folder, EOPNOTSUPP, true});
                return false;
            }
            if (fstat(fd, &listing.self) == 0)
                listing.dir = fdopendir(fd);
            error = errno;
            if (!listing.dir)
                close(fd);
        }
    }
    if (!listing.dir) {
        m_result.unreadable.push_back({folder, error});
        return false;
    }
    while (const dirent* d = readdir(listing.dir)) {
        if (!GoOn())
            return false;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        listing.entries.push_back({d->d_name, d->d_type});
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return NameLess(a.name, b.name); });
    return true;
}

void FolderScan::ScanTree(const std::string& folder, const std::string& source) {
    if (folder == source) {
        m_scanRowTotal = 0;
        m_visited.clear();
        m_result.rows.clear();
        m_result.unreadable.clear();
        m_result.tooMany = false;
        m_result.cancelled = false;
    } else if (m_scanRowTotal == -1 || m_result.cancelled) {
        return;
    }
    if (!GoOn())
        return;
    std::vector<std::string> subfolders;
    {
        Listing listing;
        // A folder that cannot be read is left out with everything below it; the walk goes
        // on with its siblings and never lists another folder in its place.
        if (!ListFolder(folder, folder == source, listing))
            return;
        // A symbolic link may lead back to a folder already walked; walking it again would
        // list its files twice or never end.
        if (!m_visited.insert({listing.self.st_dev, listing.self.st_ino}).second)
            return;

        const int n = AddRows(folder, source, listing, m_scanRowTotal);
        if (m_result.cancelled)
            return;
        if (n == -1) {
            m_scanRowTotal = -1;
            return;
        }
        m_scanRowTotal += n;
        for (const Entry& e : listing.entries) {
            if (!GoOn())
                return;
            bool isDir = e.type == DT_DIR;
            if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
                struct stat st {};
                isDir = fstatat(listing.Fd(), e.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir)
                subfolders.push_back(e.name);
        }
        // Closed before going deeper, so a deep tree never holds a handle per level.
    }
    for (const std::string& name : subfolders) {
        ScanTree(SubfolderPath(folder, name), source);
        if (m_scanRowTotal == -1 || m_result.cancelled)
            return;
    }
}

int FolderScan::ScanFolder(const std::string& folder, const std::string& source, int firstRow) {
    Listing listing;
    if (!GoOn() || !ListFolder(folder, folder == source, listing))
        return 0;
    return AddRows(folder, source, listing, firstRow);
}

int FolderScan::AddRows(const std::string& folder, const std::string& source,
                        const Listing& listing, int firstRow) {
    int rowIndex = firstRow;
    int added = 0;
    const int dirFd = listing.Fd();
    const auto nameOf = [](const Entry& e) -> const std::string& { return e.name; };
    for (const Entry& e : listing.entries) {
        if (!GoOn())
            return added;
        if (m_anyInput ? !IsListedSoundName(e.name, true) : !MatchesWav(e.name))
            continue;
        FileRow row;
        row.name = RelativeName(folder, source, e.name);
        row.row = rowIndex;

        const WavFacts wav = ExamineWav(dirFd, folder, e.name, m_anyInput);
        row.Cell(kColInfo) = wav.info;
        // An entry whose status cannot be read at all (its folder is listable but not
        // searchable) shows no size or date rather than made-up ones.
        if (wav.haveStat) {
            // A folder named *.wav has no size of its own to show: what the file system
            // gives is its block of entries (4K on ext4), not data, so it counts as empty.
            const bool isFolder = S_ISDIR(wav.st.st_mode);
            row.Cell(kColWavSize) =
                FormatWavSizeCell(isFolder ? 0 : std::uintmax_t(wav.st.st_size));
            row.Cell(kColWavDate) = FormatDateCell(wav.st.st_mtime);
        }

        // The MP3 is looked for beside the WAV file, whatever the output folder is, in the
        // listing already at hand: a name that differs only in case counts, as it would on
        // a file system that ignores case, unless another WAV file here derives it too; the
        // cell shows it as it is on disk.
        const auto mp3 =
            FindMp3Of(listing.entries.begin(), listing.entries.end(), e.name, nameOf, m_anyInput);
        struct stat st {};
        if (mp3 != listing.entries.end() &&
            (fstatat(dirFd, mp3->name.c_str(), &st, 0) == 0 ||
             fstatat(dirFd, mp3->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)) {
            row.Cell(kColMp3Name) = mp3->name;
            row.Cell(kColMp3Size) = FormatMp3SizeCell(std::uintmax_t(st.st_size));
            row.Cell(kColMp3Date) = FormatDateCell(st.st_mtime);
        } else {
            row.Cell(kColMp3Name) = kNoMp3Text;
        }

        m_result.rows.push_back(std::move(row));
        ++added;
        // Checked after every completed row, so the last row that fits is still added in
        // full and the limit is reported even when no file is left.
        ++rowIndex;
        if (m_maxRows != kNoRowLimit && rowIndex >= m_maxRows) {
            m_result.tooMany = true;
            return -1;
        }
    }
    return added;
}

std::string ResolveSourceFolder(const std::string& folder, const std::string& previous,
                                int* error) {
    // What entering a folder asks of it: that it resolves, is a folder and may be searched.
    const auto enterable = [](const std::string& path, int* why) {
        errno = ENOENT;
        char* real = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
        if (!real) {
            *why = errno;
            return std::string();
        }
        std::string resolved(real);
        std::free(real);
        struct stat st {};
        if (stat(resolved.c_str(), &st) != 0) {
            *why = errno;
            return std::string();
        }
        if (!S_ISDIR(st.st_mode)) {
            *why = ENOTDIR;
            return std::string();
        }
        if (access(resolved.c_str(), X_OK) != 0) {
            *why = errno;
            return std::string();
        }
        *why = 0;
        return resolved;
    };
    int why = 0;
    std::string taken;
    if (!folder.empty() && folder[0] != kSeparator && !previous.empty())
        taken = enterable(SubfolderPath(previous, folder), &why);
    else
        taken = enterable(folder, &why);
    if (error)
        *error = why;
    if (why == 0)
        return taken;
    // The folder listed before stays; when even that is gone there is nothing to list.
    int previousWhy = 0;
    return enterable(previous, &previousWhy);
}

ScanResult ScanSource(const std::string& source, bool subdir, int maxRows,
                      const std::atomic<bool>* stop, std::function<void()> beforeEntry,
                      bool anyInput) {
    FolderScan scan(maxRows, stop, std::move(beforeEntry));
    scan.SetAnyInput(anyInput);
    if (subdir)
        scan.ScanTree(source, source);
    else
        scan.ScanFolder(source, source, 0);
    ScanResult result = std::move(scan.Result());
    result.source = source;
    return result;
}

ScanResult RefreshRows(const std::string& requestedSource, bool subdir, int maxRows,
                       bool anyInput) {
    return RefreshRows(requestedSource, CurrentDirectory(), subdir, maxRows, nullptr, {}, anyInput);
}

ScanResult RefreshRows(const std::string& requestedSource, const std::string& previous, bool subdir,
                       int maxRows, const std::atomic<bool>* stop,
                       std::function<void()> beforeEntry, bool anyInput) {
    int error = 0;
    const std::string source = ResolveSourceFolder(requestedSource, previous, &error);
    // With neither folder usable there is nothing to list, and nothing more to say than why
    // the folder asked for cannot be used: listing "" would only add a nameless folder.
    ScanResult result = source.empty() ? ScanResult{}
                                       : ScanSource(source, subdir, maxRows, stop,
                                                    std::move(beforeEntry), anyInput);
    if (error != 0) {
        result.requested = requestedSource;
        result.sourceError = error;
    }
    return result;
}

}  // namespace qar
