// The stamps and numbers of the watch's lines of output.
#pragma once

#include <string>

namespace qar {

// The time a line is stamped with: the time of day on a terminal, where the day is plain;
// the date as well (ISO 8601, with the offset from UTC) in a log or a journal, which may
// span days.
std::string LineTime(bool withDate);

// Seconds as the user gave them: "0.2", "5", "60".
std::string FormatSeconds(double seconds);

}  // namespace qar
