/*
 * Formats the stamps and seconds of the watch's output lines, in local time, with a date only when
 * asked.
 */
#include "cli/watchlines.h"

#include <cstdio>
#include <ctime>

namespace qar {

std::string LineTime(bool withDate) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    if (!withDate) {
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        return text;
    }
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0100; ISO 8601's extended form wants +01:00.
    const std::string s = text;
    // A text shorter than five characters has no offset to split. Otherwise a colon goes before
    // the last two digits, so -0530 becomes -05:30.
    if (s.size() < 5)
        return s;
    return s.substr(0, s.size() - 2) + ":" + s.substr(s.size() - 2);
}

std::string FormatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace qar
