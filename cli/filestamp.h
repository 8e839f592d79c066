// What the watch knows of a file from the file system: how it looked when last seen,
// whether it can be a sound file at all, whether a writer still holds it open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qar {

// What a file looked like when last seen: a change of size or time means it is being
// written; another inode under the name is another file.
struct Stamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Stamp&) const = default;
};

// False when path is no regular file (or link to one) now.
bool StampOf(const std::string& path, Stamp& stamp);

// Why a name the scan lists cannot be a sound file at all; empty when it is a regular file
// (or a link to one), or no longer there.
std::string NotAFile(const std::string& path);

// Whether some process holds the file open for writing: the kernel refuses a read lease
// then. False where that cannot be told (a file of another user, a network file system).
bool OpenForWriting(const std::string& path);

}  // namespace qar
