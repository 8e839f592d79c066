// The plan of a batch: what each row of the list comes to in this run (chosen, in this
// shard, encodable, or left to an earlier row that gives the same MP3 file).
#pragma once

#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "core/filerow.h"
#include "core/pathrules.h"

namespace qar {

// What one row of the list comes to in this run.
struct RowPlan {
    std::string wav, mp3;
    std::string problem;  // why it cannot be encoded; empty when it can
    bool chosen = false;  // the selection (--all, or the automatic marking) took it
    bool inShard = true;
    std::string clashWith;  // the WAV of an earlier row encoded into the same MP3 file
    bool Encodes() const { return inShard && chosen && problem.empty() && clashWith.empty(); }
};

// One plan per row, in the rows' order.
std::vector<RowPlan> PlanRows(const std::vector<FileRow>& rows, const CliOptions& o,
                              const PathContext& context);

}  // namespace qar
