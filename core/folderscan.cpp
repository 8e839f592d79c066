#include "core/folderscan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/celltext.h"
#include "core/pathrules.h"
#include "core/programfolder.h"
#include "core/wavprobe.h"
#include "vadav/vadav.h"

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

// "*.wav" without regard to case, as the file list has always matched it.
bool MatchesWav(const std::string& name) {
    if (name.size() < 4)
        return false;
    const char* ext = name.c_str() + name.size() - 4;
    return ext[0] == '.' && FoldCase(ext[1]) == 'w' && FoldCase(ext[2]) == 'a' &&
           FoldCase(ext[3]) == 'v';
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

}  // namespace qar
