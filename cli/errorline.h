// qar-cli's own lines on standard error, and the check that standard output was written.
#pragma once

#include <string>

namespace qar {

// "qar-cli: text" on standard error.
void CliError(const std::string& text);

// Flushes standard output; false, with a message, when what was printed could not all be
// written (a full disk, a closed pipe): a list cut short must not pass for a whole one.
bool OutputWritten();

}  // namespace qar
