#include "cli/passingfailure.h"

#include <cerrno>
#include <cstring>

namespace qar {

namespace {

// The system's reasons of failures that go away by themselves or by a user's hand elsewhere
// (space freed, the drive made writable, the output folder made or mounted).
constexpr int kPassingErrors[] = {ENOSPC, EDQUOT, EROFS, EACCES, EPERM};

}  // namespace

bool FailureCanPass(const std::string& error) {
    for (int e : kPassingErrors) {
        if (error.find(std::strerror(e)) != std::string::npos)
            return true;
    }
    return error.find("cannot create the output folder") != std::string::npos ||
           error.find("cannot create a file in") != std::string::npos;
}

std::string FailureKind(const std::string& error) {
    for (int e : kPassingErrors) {
        if (error.find(std::strerror(e)) != std::string::npos)
            return std::strerror(e);
    }
    return error;
}

}  // namespace qar
