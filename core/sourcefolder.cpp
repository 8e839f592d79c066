#include "core/sourcefolder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "core/pathrules.h"
#include "core/programfolder.h"

namespace qar {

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
