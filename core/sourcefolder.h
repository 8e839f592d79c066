// Which folder a refresh lists, and the refresh itself: the folder asked for when it can be
// entered, else the one listed before.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/folderscan.h"

namespace qar {

// The folder a refresh lists, as the system names it ("/" keeps its separator, other folders
// have none): folder itself when it is a folder that can be entered, else previous (the
// folder listed before), else "". *error gets why folder could not be taken (0 when it was).
// The current directory is neither used nor changed: a relative text is taken from previous.
std::string ResolveSourceFolder(const std::string& folder, const std::string& previous,
                                int* error = nullptr);

// A whole refresh: lists the requested source folder, or previous when that cannot be
// entered (see ResolveSourceFolder); previous defaults to the process's current directory.
ScanResult RefreshRows(const std::string& requestedSource, bool subdir, int maxRows = MaxFileRows,
                       bool anyInput = false);
ScanResult RefreshRows(const std::string& requestedSource, const std::string& previous, bool subdir,
                       int maxRows = MaxFileRows, const std::atomic<bool>* stop = nullptr,
                       std::function<void()> beforeEntry = {}, bool anyInput = false);

}  // namespace qar
