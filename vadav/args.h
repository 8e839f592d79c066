// The argument vector of an encoding ("-b 128", "-q0", "-mj", ..., input, output).
#pragma once

#include <string>

#include "vadav/encode/settings.h"

namespace vadav {

// Parses argv[0..argc-1]: argv[0] is the program name, the last two are always the input and
// the output path. False with a message naming the offending argument when anything is not
// understood; settings is then unspecified.
bool ParseArguments(int argc, const char* const* argv, EncodeSettings& settings,
                    std::string& error);

}  // namespace vadav
