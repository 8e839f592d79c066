#include "core/pathexists.h"

#include <cerrno>

#include <sys/stat.h>

#include "core/pathrules.h"

namespace qar {

bool PathExists(const std::string& path) {
    return PathExistsError(path) == 0;
}

int PathExistsError(const std::string& path) {
    if (path.empty())
        return ENOENT;
    // Wildcards never name one thing; a NUL would cut the text short of what was typed.
    if (path.find_first_of(std::string("?*\0", 3)) != std::string::npos)
        return ENOENT;
    if (path.back() == kSeparator)
        return path.size() == 1 ? 0 : ENOENT;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace qar
