#include "core/caseprobe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "core/pathrules.h"

namespace qar {

namespace {

// The name with the case of every ASCII letter swapped; the same name when it has none.
std::string SwapCase(const std::string& name) {
    std::string swapped = name;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return swapped;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == kSeparator)
        p.pop_back();
    const std::size_t cut = p.rfind(kSeparator);
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? std::string(1, kSeparator) : p.substr(0, cut);
}

// A name looked up under another case answers only where the folder does not also list that
// other name: on a file system that tells case apart, a.wav and A.WAV may both be there.
int AskByEntries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    std::set<std::string> names;
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace(d->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string swapped = SwapCase(name);
        if (swapped == name || names.count(swapped))
            continue;
        struct stat st {};
        return lstat(SubfolderPath(folder, swapped).c_str(), &st) == 0 ? 1 : 0;
    }
    return -1;
}

// An empty folder (a new output folder, say) gets a probe file of its own.
bool AskByProbeFile(const std::string& folder) {
    std::string path = SubfolderPath(folder, ".qar-case-probe.XXXXXX");
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return false;
    close(fd);
    const std::size_t cut = path.rfind(kSeparator);
    const std::string name = path.substr(cut + 1);
    struct stat st {};
    const bool ignores = lstat(SubfolderPath(folder, SwapCase(name)).c_str(), &st) == 0;
    unlink(path.c_str());
    return ignores;
}

}  // namespace

bool FolderIgnoresCase(const std::string& folder) {
    const int byEntries = AskByEntries(folder);
    return byEntries >= 0 ? byEntries == 1 : AskByProbeFile(folder);
}

bool FolderCaseProbe::IgnoresCase(const std::string& folder) {
    const auto known = m_known.find(folder);
    if (known != m_known.end())
        return known->second;
    std::string existing = folder.empty() ? std::string(".") : folder;
    while (!IsFolder(existing)) {
        const std::string up = Parent(existing);
        if (up == existing)
            break;
        existing = up;
    }
    const bool ignores = FolderIgnoresCase(existing);
    m_known.emplace(folder, ignores);
    return ignores;
}

}  // namespace qar
