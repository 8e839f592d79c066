// Automatic marking: mark exactly the encodable rows whose MP3 is missing or out of date.
#pragma once

#include <string>
#include <vector>

#include "core/filerow.h"
#include "core/pathrules.h"

namespace qar {

// The new mark of one row. Rows that cannot be encoded (empty name, unreadable header,
// unsupported format) keep currentMark. An encodable row is marked when its MP3 is missing
// or not newer than the WAV (whole seconds), and unmarked when the MP3 is strictly newer or
// the WAV's status cannot be read. The MP3 is in OutputFolder(context).
int AutoMarkFor(const std::string& relativeName, int currentMark, const PathContext& context);
// The same, finding MP3 names that differ in case through names (for many rows at once).
int AutoMarkFor(const std::string& relativeName, int currentMark, const PathContext& context,
                CaseInsensitiveNames& names);

// Applies AutoMarkFor to every row, in list order.
void ApplyAutoMarks(std::vector<FileRow>& rows, const PathContext& context);

}  // namespace qar
