// --json: each row of the list as one line of JSON, with what this run would do with it.
#pragma once

#include "cli/rowplan.h"
#include "core/filerow.h"
#include "engine/encodeargs.h"

namespace qar {

// Prints row's line on standard output.
void PrintJsonRow(const FileRow& row, const RowPlan& plan, const EngineOptions& options);

}  // namespace qar
