/*
 * Builds the M3U text of a list's rows and writes it to disk. Each row's relative name goes
 * through the path rules to its MP3 path, and optionally its WAV path, with one
 * CaseInsensitiveNames shared by the whole list. The text is written by ReplaceFile: a uniquely
 * named temporary file beside the target is written, synced and renamed over it. The program
 * folder is tried first, then the per-user data folder.
 */
#include "core/playlist.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "core/programfolder.h"

namespace qar {

namespace {

// The whole path is dropped and not counted, so lines always equals the number of CR LF ends in
// text.
void AddLine(Playlist& list, const std::string& path) {
    if (path.find_first_of("\r\n") != std::string::npos)
        return;
    list.text += path;
    list.text += "\r\n";
    ++list.lines;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Writes data to a new file beside path and renames it over path. Returns "" on success,
// else the reason.
std::string ReplaceFile(const std::string& path, const std::string& data) {
    // The process id and this counter, shared across threads, make each temporary name distinct.
    // O_EXCL refuses a name that already exists, so up to 100 names are tried. Any error other
    // than EEXIST ends the attempt at once.
    static std::atomic<unsigned> s_counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(s_counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return ErrnoText(errno);
    }
    if (fd < 0)
        return ErrnoText(EEXIST);
    std::size_t done = 0;
    // write may take only part of the data, so the loop resumes at done. An interrupted call is
    // retried; any other failure removes the temporary file.
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            unlink(temp.c_str());
            return ErrnoText(err);
        }
        done += std::size_t(n);
    }
    // The data is synced before the rename, so the name never points at a file whose bytes are not
    // yet stored. Every failure from here on unlinks the temporary file.
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return ErrnoText(err);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return ErrnoText(err);
    }
    return std::string();
}

}  // namespace

Playlist MakePlaylist(const std::vector<std::string>& relativeNames, const PathContext& context,
                      bool withWav) {
    Playlist list;
    // Shared across all rows, so each folder is listed at most once however many rows lie in it.
    CaseInsensitiveNames names;
    for (const std::string& name : relativeNames) {
        if (name.empty())
            continue;
        if (withWav)
            AddLine(list, GetWavPath(context, name));
        AddLine(list, GetMp3Path(context, name, names));
    }
    return list;
}

Playlist MakePlaylist(const std::vector<FileRow>& rows, const PathContext& context, bool withWav) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const FileRow& row : rows)
        names.push_back(row.name);
    return MakePlaylist(names, context, withWav);
}

PlaylistFile WritePlaylistFile(const std::string& text, const std::string& programFolder,
                               const std::string& userFolder) {
    PlaylistFile result;
    const std::string first = JoinFolder(programFolder, kPlaylistFileName);
    const std::string firstError = ReplaceFile(first, text);
    if (firstError.empty()) {
        result.ok = true;
        result.path = first;
        return result;
    }
    // The program's folder is often not ours to write (installed system-wide); the user's
    // own data folder always should be.
    std::string secondError = "no per-user data folder";
    std::string second;
    if (!userFolder.empty()) {
        second = JoinFolder(userFolder, kPlaylistFileName);
        std::error_code ec;
        // A failure here is ignored. It shows up as ReplaceFile's error for the second path
        // instead.
        std::filesystem::create_directories(userFolder, ec);
        secondError = ReplaceFile(second, text);
        if (secondError.empty()) {
            result.ok = true;
            result.path = second;
            return result;
        }
    }
    // Only the places and their reasons: the window and qar-cli each put their own heading,
    // in their own language, above them.
    result.error = first + ": " + firstError;
    if (!second.empty())
        result.error += "\n" + second + ": " + secondError;
    else
        result.error += "\n" + secondError;
    return result;
}

PlaylistFile WritePlaylistFile(const std::string& text) {
    return WritePlaylistFile(text, GetProgramFolder(), UserDataFolder());
}

}  // namespace qar
