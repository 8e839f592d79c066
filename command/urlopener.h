// How the program hands a page or a file to the desktop's default application. Passed in as
// a function, so tests can count what would have been opened without starting a browser.
#pragma once

#include <functional>
#include <string>

#include <QUrl>

namespace qar {

// Returns false when the desktop has no application for it, or could not be asked.
using UrlOpener = std::function<bool(const QUrl&)>;

// The file:// address of a local path given as the file system's own bytes. Built from the
// bytes, percent-encoded, so a name that is not valid UTF-8 still names its file: decoding
// it to text first would turn such bytes into U+FFFD and name a file that does not exist.
QUrl LocalFileUrl(const std::string& path);

// The desktop's own opener (QDesktopServices::openUrl). For a local file it first asks the
// desktop's MIME database whether any application is registered for the file's type, since
// the opener itself starts a helper and cannot tell.
UrlOpener DesktopUrlOpener();

}  // namespace qar
