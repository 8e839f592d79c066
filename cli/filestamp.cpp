/*
 * Reads what the file system says of a path: StampOf follows links to fill a Stamp, NotAFile
 * explains a non-regular entry, and OpenForWriting probes for a writer through a read lease. Each
 * call looks at the path anew and keeps no state.
 */
#include "cli/filestamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qar {

bool StampOf(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Time in nanoseconds: 12 s and 5 ns give 12000000005.
    stamp = {std::uint64_t(st.st_size),
             std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_dev,
             st.st_ino};
    return true;
}

std::string NotAFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
        return "a symbolic link to nothing (" + std::string(std::strerror(errno)) + ")";
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return "not a regular file: a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "not a regular file: a device";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    return "not a regular file";
}

bool OpenForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool writing = false;
    // A granted lease is released at once; only EAGAIN means a writer, other refusals count as
    // unknown.
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    else
        writing = errno == EAGAIN;
    ::close(fd);
    return writing;
}

}  // namespace qar
