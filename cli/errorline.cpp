/*
 * Writes qar-cli's error lines and checks that standard output was fully written.
 */
#include "cli/errorline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qar {

void CliError(const std::string& text) {
    std::fprintf(stderr, "qar-cli: %s\n", text.c_str());
}

bool OutputWritten() {
    // Cleared so a stale errno is not named as the reason.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    CliError(std::string("cannot write the output") +
             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    return false;
}

}  // namespace qar
