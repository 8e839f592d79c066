// How qar-cli writes names and paths that scripts read: one line per item, whatever bytes
// a name holds.
#pragma once

#include <string>

#include "core/statusformat.h"

namespace qar {

// A name or path for a line of output: a backslash becomes \\, a tab \t, a line break \n,
// a carriage return \r and any other control character (below 0x20, and 0x7f) \xHH. Other
// bytes, UTF-8 or not, stay as they are.
std::string EscapeText(const std::string& text);

// A JSON string literal, quotes included. Valid UTF-8 is kept; control characters take
// JSON's escapes; a byte that is not part of valid UTF-8 becomes \udcHH, the lone surrogate
// that Python's surrogateescape turns back into the same byte.
std::string JsonString(const std::string& text);

// Why a folder could not be entered or read (an errno), for the end of a line: the system's
// words, or for the kernel's own file systems, which the scan passes by, what they are.
std::string FolderReason(int error, bool pseudo = false);

// The words of the settings line in the window's language: the variable QAR_LANG when it
// names ja or en (any case, "en_GB" too), else the locale (the first set of LC_ALL,
// LC_MESSAGES and LANG): Japanese for a Japanese one, English for any other.
StatusWords SettingsWords(const char* qarLang, const char* lcAll, const char* lcMessages,
                          const char* lang);

}  // namespace qar
