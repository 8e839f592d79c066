#include "frame/helppage.h"

#include <filesystem>
#include <system_error>

namespace qar {

namespace {

constexpr const char* kHelpBesideProgram = "help";
constexpr const char* kHelpPageName = "index.htm";
constexpr const char* kEnglishHelpPageName = "index-en.htm";

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string FindHelpPage(const std::string& programFolder, const std::string& installRelative,
                         bool english) {
    namespace fs = std::filesystem;
    // A Japanese page is better than none for someone who asked for English.
    for (const char* name : {english ? kEnglishHelpPageName : kHelpPageName, kHelpPageName}) {
        const std::string beside = (fs::path(programFolder) / kHelpBesideProgram / name).string();
        if (IsFile(beside))
            return beside;
        // "/usr/bin/../share/qar/help" reads better in a browser's address bar as
        // /usr/share/...
        const std::string installed =
            (fs::path(programFolder) / installRelative / name).lexically_normal().string();
        if (IsFile(installed))
            return installed;
    }
    return std::string();
}

}  // namespace qar
