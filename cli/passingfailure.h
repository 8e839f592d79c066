// Failures of an encoding that go away by themselves or by a user's hand elsewhere (space
// freed, the drive made writable, the output folder made or mounted): the watch tries
// those files again.
#pragma once

#include <string>

namespace qar {

// Whether the failure's text names such a reason.
bool FailureCanPass(const std::string& error);

// What makes two failures the same reason: the system's reason where there is one (the rest
// of the text may name a temporary file, different each time).
std::string FailureKind(const std::string& error);

}  // namespace qar
