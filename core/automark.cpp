#include "core/automark.h"

#include <sys/stat.h>

#include "core/formatcheck.h"

namespace qar {

namespace {

int MarkFor(const std::string& relativeName, int currentMark, const PathContext& context,
            CaseInsensitiveNames* names) {
    if (relativeName.empty())
        return currentMark;
    const std::string wavPath = GetWavPath(context, relativeName);
    if (CheckWavFile(wavPath, context.anyInput) != WavCheck::Ok)
        return currentMark;
    const std::string mp3Path =
        names ? GetMp3Path(context, relativeName, *names) : GetMp3Path(context, relativeName);

    struct stat mp3 {};
    if (stat(mp3Path.c_str(), &mp3) != 0)
        return kMarkMarked;
    struct stat wav {};
    if (stat(wavPath.c_str(), &wav) != 0)
        return kMarkUnmarked;
    // Whole seconds: an MP3 written within the same second as its WAV counts as stale, so
    // it is encoded again rather than wrongly trusted.
    return wav.st_mtime >= mp3.st_mtime ? kMarkMarked : kMarkUnmarked;
}

}  // namespace

int AutoMarkFor(const std::string& relativeName, int currentMark, const PathContext& context) {
    return MarkFor(relativeName, currentMark, context, nullptr);
}

int AutoMarkFor(const std::string& relativeName, int currentMark, const PathContext& context,
                CaseInsensitiveNames& names) {
    return MarkFor(relativeName, currentMark, context, &names);
}

void ApplyAutoMarks(std::vector<FileRow>& rows, const PathContext& context) {
    // One listing per folder for the whole list, not one per row.
    CaseInsensitiveNames names;
    for (FileRow& row : rows)
        row.mark = AutoMarkFor(row.name, row.mark, context, names);
}

}  // namespace qar
