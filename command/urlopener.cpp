#include "command/urlopener.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace qar {

namespace {

constexpr int kQueryTimeoutMs = 3000;

// Asks xdg-mime for the default application of the file's type (and, failing that, of the
// types it inherits from). Where the desktop gives no way to ask, the answer is yes.
bool HasDefaultApplication(const QString& path) {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList names = {type.name()};
    names += type.aliases();
    names += type.allAncestors();
    for (const QString& name : names) {
        if (name == QLatin1String("application/octet-stream"))
            continue;
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), name});
        if (!query.waitForFinished(kQueryTimeoutMs))
            return true;  // the desktop is slow to answer, not without an application
        if (!query.readAllStandardOutput().trimmed().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

QUrl LocalFileUrl(const std::string& path) {
    // Everything but the unreserved characters and the separators is encoded: '%', '#' and
    // '?' in a name are no part of the address's syntax.
    const QByteArray bytes = QByteArray::fromStdString(path).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes, QUrl::StrictMode);
}

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) {
        if (url.isLocalFile() && !HasDefaultApplication(url.toLocalFile()))
            return false;
        return QDesktopServices::openUrl(url);
    };
}

}  // namespace qar
