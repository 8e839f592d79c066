#include "vadav/write/partfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

namespace vadav {

namespace {

// Keeps ".NAME.HOST.XXXXXX.part" within the usual limit of 255 bytes.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr std::size_t kMaxHostInTemp = 32;
// Seconds a temporary file of another host must have gone unchanged before it counts as left
// behind; a live writer adds to its file every few seconds at the most.
constexpr time_t kForeignQuiet = 10 * 60;
constexpr int kCreateAttempts = 100;
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::size_t kTagLength = 6;
constexpr char kTagChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr char kPartSuffix[] = ".part";

std::string Reason(int err) {
    return std::strerror(err);
}

// Six characters that differ between processes, threads and attempts.
std::string RandomTag() {
    static std::atomic<unsigned long long> s_counter{0};
    unsigned long long seed =
        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (std::uint64_t(getpid()) << 32) ^ (s_counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::mt19937_64 rng(seed);
    std::string tag;
    for (std::size_t i = 0; i < kTagLength; ++i)
        tag += kTagChars[rng() % (sizeof kTagChars - 1)];
    return tag;
}

// The host's name as it goes into a temporary name: no separators, at most kMaxHostInTemp.
std::string HostTag() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    std::string tag(host, std::min(std::strlen(host), kMaxHostInTemp));
    for (char& c : tag) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return tag;
}

// A writer holds a lock on its temporary file from creation to rename, so a temporary file
// that can be locked has no writer left: it is what a killed run left behind. The lock is an
// open-file-description lock: unlike a process's record locks it also keeps out other
// encoders of the same process, and unlike a process id in the name it cannot be fooled by a
// reused id. Over NFS the server holds the locks, so they tell live from dead across hosts
// too; but a mount with local locks only (nolock) would let a file another host is writing
// look dead. So the host's name is in the temporary name as well, and a file of another host
// must also have gone unchanged for a while before it counts as left behind.
bool LockWhole(int fd, short type, bool wait) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Is `entry` a temporary file of this class (".NAME.HOST.XXXXXX.part", or ".NAME.XXXXXX.part"
// as older versions named them), of any final name? If so, `mine` says whether it was
// written on this host: only those are judged by their lock alone.
bool IsPartFile(const std::string& entry, const std::string& myHost, bool& mine) {
    const std::size_t tail = 1 + kTagLength + sizeof kPartSuffix - 1;  // ".XXXXXX.part"
    if (entry.size() < 2 + tail || entry[0] != '.' ||
        entry.compare(entry.size() - (sizeof kPartSuffix - 1), std::string::npos, kPartSuffix) != 0)
        return false;
    const std::size_t tagAt = entry.size() - tail + 1;
    if (entry[tagAt - 1] != '.' ||
        !std::all_of(entry.begin() + std::ptrdiff_t(tagAt),
                     entry.begin() + std::ptrdiff_t(tagAt + kTagLength),
                     [](char c) { return c != 0 && std::strchr(kTagChars, c) != nullptr; }))
        return false;
    const std::string body = entry.substr(1, tagAt - 2);  // "NAME.HOST"
    const std::string hostPart = "." + myHost;
    mine = body.size() > hostPart.size() &&
           body.compare(body.size() - hostPart.size(), std::string::npos, hostPart) == 0;
    return true;
}

// Whether the open file can be one of ours: owned by this user and, as an MP3 file being
// written is, empty (its first bytes still buffered) or starting with an ID3v2 tag or an MPEG
// audio frame header. A name alone proves nothing: anyone may name a file of their own alike.
bool LooksLikeOurs(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid())
        return false;
    if (st.st_size == 0)
        return true;
    unsigned char head[4] = {};
    if (st.st_size < off_t(sizeof head) ||
        ::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return false;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3' && head[3] >= 2 && head[3] <= 4)
        return true;
    // Eleven sync bits, then neither the reserved version, layer, bitrate nor rate.
    return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x18) != 0x08 &&
           (head[1] & 0x06) != 0 && (head[2] & 0xF0) != 0xF0 && (head[2] & 0x0C) != 0x0C;
}

// Removes the temporary files in `folder` that no writer holds any more, of whatever final
// name: a run killed with kill -9 leaves its file behind, and the same MP3 may never be
// written again (it may be up to date), so every writer into a folder clears what dead runs
// left there. `own` is skipped; `now` is the time a file of another host is judged by.
// Best effort: whatever cannot be opened, locked or removed is left alone, and so is every
// file on a file system without locks and every file that is not this user's or does not
// hold what an MP3 file being written holds.
void RemoveDeadParts(const std::string& folder, const std::string& own, std::time_t now,
                     const std::string& myHost) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    bool mine = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == own || !IsPartFile(entry, myHost, mine))
            continue;
        const std::string path = folder + "/" + entry;
        // Read-only and a read lock: enough to meet a writer's lock.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        const bool dead =
            ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LooksLikeOurs(fd, held) &&
            (mine || now - held.st_mtime >= kForeignQuiet) && LockWhole(fd, F_RDLCK, false);
        // Removed only while locked, and only if the name still means the file locked.
        if (dead && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

std::string PartFile::NameInTemp(const std::string& finalName) {
    if (finalName.size() <= kMaxNameInTemp)
        return finalName;
    // Back to the first byte of the character the limit falls in (a UTF-8 character has at
    // most three bytes after its first). A name that is no UTF-8 there is cut where it is.
    std::size_t cut = kMaxNameInTemp;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80;
         ++back)
        --cut;
    if ((static_cast<unsigned char>(finalName[cut]) & 0xC0) == 0x80)
        cut = kMaxNameInTemp;
    return finalName.substr(0, cut);
}

PartFile::~PartFile() {
    discard();
}

bool PartFile::create(const std::string& finalPath, std::string& error) {
    discard();
    m_sysError = 0;
    m_folderError = false;
    const std::size_t slash = finalPath.rfind('/');
    m_folder = slash == std::string::npos ? "." : finalPath.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (name.empty()) {
        error = "the output path names a folder: " + finalPath;
        m_sysError = EISDIR;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec) {
        error = "cannot create the output folder " + m_folder + ": " + ec.message();
        m_sysError =
            ec.category() == std::generic_category() || ec.category() == std::system_category()
                ? ec.value()
                : 0;
        m_folderError = true;
        return false;
    }
    name = NameInTemp(name);

    // open() with O_EXCL and mode 0666 rather than mkstemp: the new file gets the permissions
    // the umask and the folder's default ACL give any new file, not mkstemp's 0600.
    int fd = -1;
    std::string tempName;
    const std::string host = HostTag();
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
        tempName = "." + name + "." + host + "." + RandomTag() + kPartSuffix;
        m_tempPath = m_folder + "/" + tempName;
        fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            m_sysError = errno;
            m_folderError = true;
            error = "cannot create a file in " + m_folder + ": " + Reason(m_sysError);
            m_tempPath.clear();
            return false;
        }
        if (fd < 0)
            continue;
        // Another run's clean-up may have found the file before it was locked: the lock
        // then waits until that clean-up lets go, and if it removed the file, another name
        // is taken. Where the file system has no locks the file is written all the same.
        struct stat st {};
        if (LockWhole(fd, F_WRLCK, true) && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        error = "cannot create a file in " + m_folder + ": no free temporary name";
        m_sysError = EEXIST;
        m_folderError = true;
        m_tempPath.clear();
        return false;
    }
    m_file = fdopen(fd, "w+b");
    if (m_file == nullptr) {
        m_sysError = errno;
        error = "cannot open " + m_tempPath + ": " + Reason(m_sysError);
        ::close(fd);
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kWriteBuffer);
    m_finalPath = finalPath;
    // "Now" as the file system's clock has it, which over NFS is the server's.
    struct stat ownStat {};
    if (::fstat(fileno(m_file), &ownStat) == 0)
        RemoveDeadParts(m_folder, tempName, ownStat.st_mtime, host);
    return true;
}

void RemoveLeftoverParts(const std::string& folder) {
    RemoveDeadParts(folder, {}, std::time(nullptr), HostTag());
}

bool PartFile::write(const void* data, std::size_t bytes, std::string& error) {
    if (m_file == nullptr) {
        error = "no output file is open";
        return false;
    }
    if (bytes == 0)
        return true;
    if (std::fwrite(data, 1, bytes, m_file) != bytes) {
        m_sysError = errno;
        error = "cannot write " + m_finalPath + ": " + Reason(m_sysError);
        return false;
    }
    return true;
}

bool PartFile::commit(std::string& error) {
    if (m_file == nullptr) {
        error = "no output file is open";
        return false;
    }
    // Every step is checked: a full disk may only show at the flush, the sync or the close.
    std::FILE* file = m_file;
    m_file = nullptr;
    // The lock belongs to the open file, not to the descriptor: a second descriptor keeps it
    // held after the close, until the file is renamed (or removed), so no clean-up of
    // another run takes the finished file for a dead one in between.
    const int keep = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    bool ok = true;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        m_sysError = errno;
        error = "cannot write " + m_finalPath + ": " + Reason(m_sysError);
        ok = false;
    } else if (::fsync(fileno(file)) != 0) {
        m_sysError = errno;
        error = "cannot write " + m_finalPath + ": " + Reason(m_sysError);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        m_sysError = errno;
        error = "cannot write " + m_finalPath + ": " + Reason(m_sysError);
        ok = false;
    }
    if (ok && std::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
        m_sysError = errno;
        error = m_finalPath + " was not written: the finished file cannot take its name (" +
                Reason(m_sysError) + ")";
        ok = false;
    }
    // A folder made read-only since the file was created refuses its removal as well as the
    // rename: then at least the file is emptied, so no whole MP3 lies hidden there, and the
    // next run that writes into the folder removes it.
    if (!ok && ::unlink(m_tempPath.c_str()) != 0 && errno != ENOENT) {
        const int unlinkError = errno;
        if (keep >= 0 && ::ftruncate(keep, 0) == 0)
            error += "; its temporary file " + m_tempPath + " cannot be removed (" +
                     Reason(unlinkError) + ") and was emptied";
        else
            error += "; its temporary file " + m_tempPath + " cannot be removed (" +
                     Reason(unlinkError) + ")";
    }
    if (keep >= 0)
        ::close(keep);
    m_tempPath.clear();
    if (!ok)
        return false;
    // The rename itself must survive a crash as well as the data.
    const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void PartFile::discard() {
    // Removed while still open and locked, so the name cannot be another writer's by then.
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

}  // namespace vadav
