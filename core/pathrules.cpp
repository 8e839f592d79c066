#include "core/pathrules.h"

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace qar {

namespace {

bool EndsWithSeparator(const std::string& folder) {
    return !folder.empty() && folder.back() == kSeparator;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldCase(a[i]) != b[i])
            return false;
    }
    return true;
}

// The entries of a folder, sorted by NameLess; empty when it cannot be listed.
std::vector<std::string> SortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

// A path split at its last separator: the folder ("/" for the root, "" for a bare name) and
// the name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t cut = path.rfind(kSeparator);
    if (cut == std::string::npos)
        return {std::string(), path};
    return {cut == 0 ? std::string(1, kSeparator) : path.substr(0, cut), path.substr(cut + 1)};
}

std::string Unsplit(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : SubfolderPath(folder, name);
}

}  // namespace

int CompareIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Equal bytes are equal folded too: the common case skips the folding.
        if (a[i] == b[i])
            continue;
        const auto ca = static_cast<unsigned char>(FoldCase(a[i]));
        const auto cb = static_cast<unsigned char>(FoldCase(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool NameLess(const std::string& a, const std::string& b) {
    const int c = CompareIgnoringCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

const std::vector<std::string>& CaseInsensitiveNames::Names(const std::string& folder) {
    auto it = m_folders.find(folder);
    if (it == m_folders.end())
        it = m_folders.emplace(folder, SortedNames(folder)).first;
    return it->second;
}

std::string CaseInsensitiveNames::Resolve(const std::string& wavPath, const std::string& mp3Path) {
    const auto [folder, name] = SplitPath(mp3Path);
    if (name.empty())
        return mp3Path;
    const auto self = [](const std::string& n) -> const std::string& { return n; };
    const std::vector<std::string>& names = Names(folder);
    const auto found = FindIgnoringCase(names.begin(), names.end(), name, self);
    if (found == names.end() || *found == name)
        return found == names.end() ? mp3Path : Unsplit(folder, *found);
    const auto [wavFolder, wavName] = SplitPath(wavPath);
    const std::vector<std::string>& wavs = Names(wavFolder);
    if (AnotherWavDerives(wavs.begin(), wavs.end(), wavName, name, self))
        return mp3Path;
    return Unsplit(folder, *found);
}

bool IsListedSoundName(const std::string& name, bool anyInput) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot + 1);
    return EqualsIgnoringAsciiCase(ext, "wav") ||
           (anyInput &&
            (EqualsIgnoringAsciiCase(ext, "flac") || EqualsIgnoringAsciiCase(ext, "aif") ||
             EqualsIgnoringAsciiCase(ext, "aiff") || EqualsIgnoringAsciiCase(ext, "aifc") ||
             EqualsIgnoringAsciiCase(ext, "w64")));
}

std::string MakeMp3Name(const std::string& name, bool anyInput) {
    const std::size_t dot = name.rfind('.');
    // A dot in the subfolder marker or a folder name is no extension.
    if (dot != std::string::npos && name.find(kSeparator, dot) == std::string::npos &&
        IsListedSoundName(name, anyInput))
        return name.substr(0, dot + 1) + "mp3";
    return name + ".mp3";
}

// The join rule. A plain name gets a separator unless the folder already ends with one (the
// root "/" does). A name with the subfolder marker carries the path below the source folder;
// it normally starts with a separator ("../live/x"), but below the root it does not
// ("..live/x"), because the root already ends with one. Dropping the marker and appending
// the rest as it stands would then run two folder names together whenever the other folder
// does not end with a separator ("/mp3" + "live/x" = "/mp3live/x"), so a separator is
// inserted in that case. The other way round, a folder ending with a separator and a rest
// starting with one would double it, and "//" at the start of a path has a meaning of its own
// on POSIX, so one of the two is dropped. The result always has exactly one separator
// between the folder and the rest.
//
// A file directly in the source folder may itself be called "..take1.wav". Only names that
// hold a separator are read as marker names: a bare file name never holds one, while a
// marker name always does, so such a file is found under its own name and never mistaken
// for "take1.wav".
bool IsSubfolderName(const std::string& relativeName) {
    return relativeName.rfind(kSubfolderMarker, 0) == 0 &&
           relativeName.find(kSeparator) != std::string::npos;
}

std::string JoinFolder(const std::string& folder, const std::string& relativeName) {
    std::string rest = relativeName;
    if (IsSubfolderName(rest))
        rest.erase(0, 2);
    std::string path = folder;
    const bool folderHasSep = EndsWithSeparator(folder);
    const bool restHasSep = !rest.empty() && rest.front() == kSeparator;
    if (folderHasSep && restHasSep)
        rest.erase(0, 1);
    else if (!folderHasSep && !restHasSep)
        path += kSeparator;
    path += rest;
    return path;
}

std::string SubfolderPath(const std::string& folder, const std::string& entry) {
    return EndsWithSeparator(folder) ? folder + entry : folder + kSeparator + entry;
}

std::string RelativeName(const std::string& folder, const std::string& source,
                         const std::string& entry) {
    if (folder == source)
        return entry;
    // folder is source followed by the path below it; below the root there is no leading
    // separator, so the name becomes "..live/take1.wav" (JoinFolder knows how to read it).
    return std::string(kSubfolderMarker) + folder.substr(source.size()) + kSeparator + entry;
}

std::string GetWavPath(const PathContext& context, const std::string& relativeName) {
    return JoinFolder(context.source, relativeName);
}

std::string GetMp3Path(const PathContext& context, const std::string& relativeName) {
    const std::string path =
        JoinFolder(OutputFolder(context), MakeMp3Name(relativeName, context.anyInput));
    // The exact name is the common case and settles it with one status query; only without
    // it is the folder listed for a name that differs in case.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return path;
    CaseInsensitiveNames names;
    return names.Resolve(GetWavPath(context, relativeName), path);
}

std::string GetMp3Path(const PathContext& context, const std::string& relativeName,
                       CaseInsensitiveNames& names) {
    return names.Resolve(
        GetWavPath(context, relativeName),
        JoinFolder(OutputFolder(context), MakeMp3Name(relativeName, context.anyInput)));
}

}  // namespace qar
