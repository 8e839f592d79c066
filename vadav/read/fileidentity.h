// Which file an input path named when it was opened, and whether it still names that file.
//
// An encoding reads its input from the one file it opened, however long it runs; but a
// recorder or a copy may replace or rewrite the file under that name meanwhile. The MP3 is
// then of a recording the name no longer holds, and since it is newer than the WAV file, no
// later run would ever encode the new one. So the name is looked at again before the MP3
// takes its place.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vadav {

struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity Of(const struct stat& st) {
        FileIdentity id;
        id.known = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modified = st.st_mtim;
        return id;
    }

    bool operator==(const FileIdentity& o) const {
        return known == o.known && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

enum class PathNow {
    Same,     // the path names the file opened, unchanged
    Changed,  // another file, or the same one written to since
    Removed,  // nothing by that name any more
};

// What path names now, against the file opened as `opened`. Nothing known about the opened
// file counts as the same (there is nothing to compare).
inline PathNow LookAgain(const std::string& path, const FileIdentity& opened) {
    if (!opened.known)
        return PathNow::Same;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathNow::Removed : PathNow::Changed;
    return FileIdentity::Of(st) == opened ? PathNow::Same : PathNow::Changed;
}

}  // namespace vadav
