// Which ticked rows of a list become encoding jobs, and why the others do not: the one set of
// rules the window's Encode, qar-cli and the watch all follow.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/caseprobe.h"
#include "core/pathrules.h"

namespace qar {

struct PlanRow {
    std::string name;     // the relative name
    bool ticked = false;  // to be encoded
    // The row's place in the list's name order (the scan's): of rows that give one MP3 file,
    // the lowest that can be encoded owns it, whatever the order the list is shown in.
    int rank = 0;
};

enum class PlanRefusal {
    Unreadable,  // gone, not readable, or no recording the encoder can read
    BadRate,     // kBadRateMessage
    BadBits,     // kBadBitsMessage
    SameMp3,     // an earlier row owns the MP3 file
};

struct PlannedJob {
    std::size_t index = 0;  // of the row in the rows planned
    std::string name, wav, mp3;
};

struct RefusedRow {
    std::size_t index = 0;
    std::string name, wav, mp3;
    PlanRefusal why = PlanRefusal::Unreadable;
    int sysError = 0;   // Unreadable: why the file could not be opened; 0 when it opened
    std::string owner;  // SameMp3: the WAV file encoded into the MP3 file
};

struct EncodePlan {
    std::vector<PlannedJob> jobs;     // in the rows' order
    std::vector<RefusedRow> refused;  // ticked rows left out, in the rows' order
};

// The format check's message of a refusal (kBadRateMessage, kBadBitsMessage), or nullptr.
const char* RefusalMessage(PlanRefusal why);

// Plans the ticked rows, in the order given. Each must be a source the encoder takes; its
// MP3 path follows GetMp3Path; and two rows whose MP3 paths are one file (the same path, or,
// in a folder that ignores case, paths equal but for case) never both write it: the owner is
// the row of lowest rank that can be encoded now, ticked or not, so a later run never hands
// the file to the other. Rows with an empty name are passed over.
EncodePlan PlanEncodeJobs(const std::vector<PlanRow>& rows, const PathContext& context,
                          CaseInsensitiveNames& names, CaseProbe& probe);

// The relative names of the sources that may give the same MP3 file as relativeName (itself
// included): the listed sound files whose relative names equal it but for letter case and
// the extension, found by listing the folders along its path. In the list's name order, so
// their index is their rank. For one file that arrives (the watch) without a whole scan.
std::vector<std::string> SourcesLike(const PathContext& context, const std::string& relativeName);

// Why a source cannot be opened (errno), or 0 when it can.
int OpenError(const std::string& path);

}  // namespace qar
