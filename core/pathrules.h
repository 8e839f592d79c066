// How a list row's relative name becomes the full path of its WAV file and of its MP3 file.
//
// All names and paths are byte strings in the file system's own encoding, of any length.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qar {

inline constexpr char kSeparator = '/';
// Relative names of files in subfolders start with this marker ("../live/take1.wav").
inline constexpr const char* kSubfolderMarker = "..";

// The folders a row's paths are built from.
struct PathContext {
    std::string source;     // the listed folder
    std::string output;     // the folder that receives MP3 files
    bool samedir = false;   // MP3 files go next to their WAV files
    bool anyInput = false;  // rows may be FLAC and AIFF files too, not only WAV
};

// A name's "wav" extension (any case) becomes "mp3"; any other name gets ".mp3" appended.
// With anyInput, so do "flac", "aif", "aiff", "aifc" and "w64" (song.flac gives song.mp3).
std::string MakeMp3Name(const std::string& name, bool anyInput = false);

// True for a name whose extension is one the scan lists: "wav", and with anyInput "flac",
// "aif", "aiff", "aifc" and "w64", in any case.
bool IsListedSoundName(const std::string& name, bool anyInput);

// True for the relative name of a file in a subfolder (marker followed by a path).
bool IsSubfolderName(const std::string& relativeName);

// Joins a folder and a relative name (bare name, or subfolder marker and path below it).
std::string JoinFolder(const std::string& folder, const std::string& relativeName);

// The path of a subfolder entry of a folder while walking a tree.
std::string SubfolderPath(const std::string& folder, const std::string& entry);

// The relative name of an entry of folder, which is source itself or lies below it.
std::string RelativeName(const std::string& folder, const std::string& source,
                         const std::string& entry);

// The full path of a row's WAV file.
std::string GetWavPath(const PathContext& context, const std::string& relativeName);

// ASCII letters folded to lower case; every other byte (UTF-8 included) stays as it is.
inline char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Compares two names ignoring ASCII case, byte by byte, a name before any longer name it
// begins: negative, 0 or positive.
int CompareIgnoringCase(const std::string& a, const std::string& b);

// The order of a folder's entries: by name ignoring case, and names that are equal but for
// case in plain byte order, so scan order and row numbers are the same on every scan.
bool NameLess(const std::string& a, const std::string& b);

// Of names sorted by NameLess (name(*it) gives an element's name), the one that stands for
// wanted on a file system that ignores case: wanted itself when present, else the first of
// those equal to it but for case; last when there is none. Such names lie side by side in
// that order, so one binary search finds them.
template <class It, class NameOf>
It FindIgnoringCase(It first, It last, const std::string& wanted, NameOf name) {
    first = std::lower_bound(first, last, wanted, [&](const auto& e, const std::string& w) {
        return CompareIgnoringCase(name(e), w) < 0;
    });
    It found = last;
    for (It it = first; it != last && CompareIgnoringCase(name(*it), wanted) == 0; ++it) {
        if (name(*it) == wanted)
            return it;
        if (found == last)
            found = it;
    }
    return found;
}

// Of names sorted by NameLess, whether a WAV file other than wavName derives an MP3 name
// (MakeMp3Name) that equals mp3Name but for case. Those WAV names are mp3Name with "wav" for
// its "mp3" in some case, so they too lie side by side and one binary search finds them.
template <class It, class NameOf>
bool AnotherWavDerives(It first, It last, const std::string& wavName, const std::string& mp3Name,
                       NameOf name) {
    if (mp3Name.size() < 4)
        return false;
    const std::string wanted = mp3Name.substr(0, mp3Name.size() - 3) + "wav";
    first = std::lower_bound(first, last, wanted, [&](const auto& e, const std::string& w) {
        return CompareIgnoringCase(name(e), w) < 0;
    });
    for (It it = first; it != last && CompareIgnoringCase(name(*it), wanted) == 0; ++it) {
        if (name(*it) != wavName)
            return true;
    }
    return false;
}

// Of a folder's names sorted by NameLess, the MP3 file of its WAV file wavName: the file of
// exactly the derived name; else one whose name differs from it only in case (Take1.MP3 for
// Take1.WAV), but only while no other WAV file of the folder derives that name too, ignoring
// case: beside a.wav and A.wav, a.mp3 is a.wav's and never A.wav's. last when there is none.
template <class It, class NameOf>
It FindMp3Of(It first, It last, const std::string& wavName, NameOf name, bool anyInput = false) {
    const std::string mp3Name = MakeMp3Name(wavName, anyInput);
    const It found = FindIgnoringCase(first, last, mp3Name, name);
    if (found == last || name(*found) == mp3Name)
        return found;
    return AnotherWavDerives(first, last, wavName, mp3Name, name) ? last : found;
}

// Resolves MP3 paths the way FindMp3Of does, for WAV and MP3 files in different folders,
// listing each folder once: one object serves a whole batch of rows (automatic marking, a
// playlist, Encode's and qar-cli's jobs).
class CaseInsensitiveNames {
public:
    // mp3Path itself when an entry of exactly its name is in its folder; else the folder
    // joined with the first entry (in NameLess order) whose name equals mp3Path's last part
    // but for case, unless another WAV file of wavPath's folder derives that name ignoring
    // case; mp3Path unchanged when there is none or the folder cannot be listed. wavPath's
    // folder is listed only when it matters, which is rare.
    std::string Resolve(const std::string& wavPath, const std::string& mp3Path);

private:
    const std::vector<std::string>& Names(const std::string& folder);

    std::map<std::string, std::vector<std::string>> m_folders;  // folder -> sorted names
};

// The folder that receives a row's MP3 file: the source folder with samedir on.
inline const std::string& OutputFolder(const PathContext& context) {
    return context.samedir ? context.source : context.output;
}

// The full path of a row's MP3 file, in OutputFolder(context). An MP3 whose name differs from the
// derived one only in letter case (Take1.MP3 for Take1.WAV) is the row's MP3, so marking compares
// with it and encoding replaces it; but not when another WAV file of the row's folder derives that
// name too, ignoring case (a.wav beside A.wav): then each has the name MakeMp3Name gives it.
std::string GetMp3Path(const PathContext& context, const std::string& relativeName);
// The same, resolving names through names (for many rows at once).
std::string GetMp3Path(const PathContext& context, const std::string& relativeName,
                       CaseInsensitiveNames& names);

}  // namespace qar
