// Whether a folder tells apart names that differ only in letter case.
#pragma once

#include <map>
#include <string>

namespace qar {

// Memory cards, USB sticks (FAT, exFAT) and SMB shares take a.mp3 and A.mp3 for one file:
// two jobs whose MP3 names differ only in case write one file there.
class CaseProbe {
public:
    virtual ~CaseProbe() = default;
    // True when folder (or, while it does not exist, its nearest existing ancestor, where it
    // will be made) takes names that differ only in ASCII letter case for one name.
    virtual bool IgnoresCase(const std::string& folder) = 0;
};

// Asks the file system, once per folder for the object's lifetime (one run).
class FolderCaseProbe : public CaseProbe {
public:
    bool IgnoresCase(const std::string& folder) override;

private:
    std::map<std::string, bool> m_known;  // folder asked -> its answer
};

// Whether the existing folder ignores case: an entry of it is looked up under its name with
// the case of every letter swapped; only a folder without such an entry gets a probe file,
// made and removed at once. A folder that can be neither read nor written counts as telling
// case apart (nothing can be written there anyway).
bool FolderIgnoresCase(const std::string& folder);

}  // namespace qar
