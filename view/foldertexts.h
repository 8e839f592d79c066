// What the status bar says about the folders of a refresh: that one is being read, that the
// folder asked for could not be used and why, that folders below it could not be read.
#pragma once

#include <string>

#include <QString>

namespace qar {

struct ScanResult;

// While the walk of folder runs.
QString ScanningText(const std::string& folder);
// A folder that cannot be used, with the reason for the errno error.
QString UnusableFolderText(const std::string& folder, int error);
// What went wrong in a finished refresh (the folder asked for could not be entered, folders
// left out of the walk); "" when nothing did.
QString ScanProblemText(const ScanResult& result);

}  // namespace qar
