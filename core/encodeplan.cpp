/*
 * Turns a list's ticked rows into encoding jobs in two passes. The first pass gives every named
 * row, ticked or not, its WAV and MP3 paths and an MP3 key, and groups rows by key. The second
 * pass checks each ticked row's format, caching each check per row, and refuses it, or, when its
 * key is shared, lets only the lowest-rank encodable row have the file. SourcesLike finds, by
 * listing folders and ignoring case, the listed sources whose relative name matches a given one
 * but for case and extension.
 */
#include "core/encodeplan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "core/formatcheck.h"

namespace qar {

namespace {

// An empty string for a bare name and the separator alone for a file right under the root:
// "/a/b.mp3" gives "/a", "/b.mp3" gives "/".
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.rfind(kSeparator);
    if (cut == std::string::npos)
        return std::string();
    return cut == 0 ? std::string(1, kSeparator) : path.substr(0, cut);
}

std::string Folded(std::string text) {
    for (char& c : text)
        c = FoldCase(c);
    return text;
}

// Only called with a failed check; Ok shares the Unreadable answer only so the switch covers every
// value.
PlanRefusal RefusalOf(WavCheck check) {
    switch (check) {
        case WavCheck::BadRate:
            return PlanRefusal::BadRate;
        case WavCheck::BadBits:
            return PlanRefusal::BadBits;
        case WavCheck::Ok:
        case WavCheck::Unreadable:
            break;
    }
    return PlanRefusal::Unreadable;
}

// The folders (wantFolders) or regular files of a folder whose names match, in the scan's
// order.
template <class Match>
std::vector<std::string> EntriesWhere(const std::string& folder, bool wantFolders, Match match) {
    // A folder that cannot be opened yields an empty list. stat follows links, so a link to a
    // folder counts as a folder.
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == ".." || !match(name))
            continue;
        struct stat st {};
        if (stat(SubfolderPath(folder, name).c_str(), &st) == 0 &&
            (wantFolders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            found.push_back(name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), NameLess);
    return found;
}

// Cut at the last dot: "take.1.wav" gives "take.1"; a name without a dot is its own stem.
std::string Stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Unreadable and SameMp3 have no format-check message, so they give nullptr.
const char* RefusalMessage(PlanRefusal why) {
    switch (why) {
        case PlanRefusal::BadRate:
            return WavCheckMessage(WavCheck::BadRate);
        case PlanRefusal::BadBits:
            return WavCheckMessage(WavCheck::BadBits);
        case PlanRefusal::Unreadable:
        case PlanRefusal::SameMp3:
            break;
    }
    return nullptr;
}

int OpenError(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open, and O_NOCTTY keeps a terminal from becoming
    // the controlling one; errno is read before close can change it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

EncodePlan PlanEncodeJobs(const std::vector<PlanRow>& rows, const PathContext& context,
                          CaseInsensitiveNames& names, CaseProbe& probe) {
    struct Derived {
        std::string wav, mp3, key;
        WavCheck check = WavCheck::Unreadable;
        bool checked = false;
    };
    // Rows with an empty name keep an empty Derived and have no entry in users.
    std::vector<Derived> derived(rows.size());
    // Every row's MP3, ticked or not: an unticked row may own the file a ticked one gives.
    std::map<std::string, std::vector<std::size_t>> users;  // MP3 file -> its rows
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name.empty())
            continue;
        Derived& d = derived[i];
        d.wav = GetWavPath(context, rows[i].name);
        d.mp3 = GetMp3Path(context, rows[i].name, names);
        // In a case-ignoring folder, "/out/A.mp3" and "/out/a.mp3" get one key, so the map groups
        // them as one file.
        d.key = probe.IgnoresCase(FolderOf(d.mp3)) ? Folded(d.mp3) : d.mp3;
        users[d.key].push_back(i);
    }
    // Formats are checked lazily, at most once per row, and only for ticked rows and rows sharing
    // an MP3 key.
    const auto check = [&](std::size_t i) {
        Derived& d = derived[i];
        if (!d.checked) {
            d.check = CheckWavFile(d.wav, context.anyInput);
            d.checked = true;
        }
        return d.check;
    };
    // The owner of a shared MP3 file: the encodable row of lowest rank. A row that cannot be
    // encoded (gone, say) owns nothing, so it never keeps the others from their file.
    std::map<std::string, std::size_t> owners;
    const auto ownerOf = [&](const std::string& key) {
        const auto known = owners.find(key);
        if (known != owners.end())
            return known->second;
        // rows.size() marks "no owner yet". On equal ranks the row met first in users, the lower
        // index, stays owner, since the comparison is strict.
        std::size_t owner = rows.size();
        for (std::size_t i : users[key]) {
            if (check(i) == WavCheck::Ok &&
                (owner == rows.size() || rows[i].rank < rows[owner].rank))
                owner = i;
        }
        owners.emplace(key, owner);
        return owner;
    };

    EncodePlan plan;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].ticked || rows[i].name.empty())
            continue;
        const Derived& d = derived[i];
        RefusedRow refused;
        refused.index = i;
        refused.name = rows[i].name;
        refused.wav = d.wav;
        refused.mp3 = d.mp3;
        const WavCheck c = check(i);
        if (c != WavCheck::Ok) {
            refused.why = RefusalOf(c);
            // sysError is 0 when the file opens but its contents could not be read as a recording.
            if (c == WavCheck::Unreadable)
                refused.sysError = OpenError(d.wav);
            plan.refused.push_back(std::move(refused));
            continue;
        }
        if (users[d.key].size() > 1) {
            // The ticked row passed the check just above, so an owner always exists here and
            // derived[owner] is in range.
            const std::size_t owner = ownerOf(d.key);
            if (owner != i) {
                refused.why = PlanRefusal::SameMp3;
                refused.owner = derived[owner].wav;
                plan.refused.push_back(std::move(refused));
                continue;
            }
        }
        plan.jobs.push_back({i, rows[i].name, d.wav, d.mp3});
    }
    return plan;
}

std::vector<std::string> SourcesLike(const PathContext& context, const std::string& relativeName) {
    std::string rest = relativeName;
    // "../live/take1.wav" becomes "live/take1.wav" before it is split into ["live", "take1.wav"].
    if (IsSubfolderName(rest)) {
        rest.erase(0, 2);
        if (!rest.empty() && rest.front() == kSeparator)
            rest.erase(0, 1);
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t cut = rest.find(kSeparator, start);
        parts.push_back(rest.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    // The folders along the path, each level in the scan's order: a folder's subfolders
    // are walked by name, so the order of their files follows.
    std::vector<std::string> folders{context.source};
    // Each level may branch: "Live" and "live" both match, so every matching folder is walked
    // further.
    for (std::size_t p = 0; p + 1 < parts.size(); ++p) {
        std::vector<std::string> next;
        for (const std::string& folder : folders) {
            const auto sameFolder = [&](const std::string& n) {
                return CompareIgnoringCase(n, parts[p]) == 0;
            };
            for (const std::string& e : EntriesWhere(folder, true, sameFolder))
                next.push_back(SubfolderPath(folder, e));
        }
        folders = std::move(next);
    }
    // The stem is compared ignoring case, so "Take1.WAV" and "take1.flac" both match "take1.wav"
    // when anyInput lists them.
    const std::string stem = Stem(parts.back());
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        const auto sameSource = [&](const std::string& n) {
            return IsListedSoundName(n, context.anyInput) &&
                   CompareIgnoringCase(Stem(n), stem) == 0;
        };
        for (const std::string& e : EntriesWhere(folder, false, sameSource))
            found.push_back(RelativeName(folder, context.source, e));
    }
    return found;
}

}  // namespace qar
