/*
 * Turns folder paths, errno values and a finished scan's result into translated status-bar texts.
 * Each text is looked up through Tr under one translation context, and paths are decoded from the
 * system's byte form by Shown. Reason maps errno values to short explanations. ScanProblemText
 * combines at most two parts, the unusable requested folder and the unreadable folders below it.
 */
#include "view/foldertexts.h"

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QFile>

#include "core/folderscan.h"

namespace qar {

namespace {

constexpr const char* kContext = "qar::FolderTexts";
constexpr const char* kScanningText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "フォルダを読み込んでいます: %1");
constexpr const char* kUnusableText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "フォルダ %1 を使えません (%2)");
constexpr const char* kShowingText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "%1。%2 を表示しています");
constexpr const char* kUnreadableText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "フォルダ %1 を読めません (%2)");
constexpr const char* kMoreUnreadableText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "%1、ほか %2 件のフォルダも読めません");
constexpr const char* kTooLongText = QT_TRANSLATE_NOOP("qar::FolderTexts", "パスが長すぎます");
constexpr const char* kDeniedText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "アクセスが許可されていません");
constexpr const char* kNotFolderText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "フォルダではありません");
constexpr const char* kMissingText = QT_TRANSLATE_NOOP("qar::FolderTexts", "見つかりません");
constexpr const char* kLoopText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "シンボリックリンクが循環しています");
constexpr const char* kPseudoText =
    QT_TRANSLATE_NOOP("qar::FolderTexts", "システムの仮想ファイルシステムです");

// Every text above is marked under the same context as kContext, so this lookup finds their
// translations.
QString Tr(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

QString Shown(const std::string& folder) {
    return QFile::decodeName(QByteArray::fromStdString(folder));
}

// EACCES and EPERM share one text; any other unlisted errno falls back to strerror, decoded from
// the local 8-bit encoding.
QString Reason(int error) {
    switch (error) {
        case ENAMETOOLONG:
            return Tr(kTooLongText);
        case EACCES:
        case EPERM:
            return Tr(kDeniedText);
        case ENOTDIR:
            return Tr(kNotFolderText);
        case ENOENT:
            return Tr(kMissingText);
        case ELOOP:
            return Tr(kLoopText);
        case EOPNOTSUPP:
            return Tr(kPseudoText);
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

}  // namespace

QString ScanningText(const std::string& folder) {
    return Tr(kScanningText).arg(Shown(folder));
}

QString UnusableFolderText(const std::string& folder, int error) {
    return Tr(kUnusableText).arg(Shown(folder), Reason(error));
}

QString ScanProblemText(const ScanResult& result) {
    QStringList parts;
    if (result.sourceError != 0) {
        const QString unusable = UnusableFolderText(result.requested, result.sourceError);
        // Without a folder listed before that still exists, nothing is shown instead.
        parts << (result.source.empty() ? unusable
                                        : Tr(kShowingText).arg(unusable, Shown(result.source)));
    }
    if (!result.unreadable.empty()) {
        const UnreadableFolder& first = result.unreadable.front();
        const QString text = Tr(kUnreadableText).arg(Shown(first.path), Reason(first.error));
        // With three unreadable folders more is 2, so the longer text names the first folder with
        // a count of two; with one, more is 0 and only the first is named.
        const auto more = static_cast<qsizetype>(result.unreadable.size() - 1);
        parts << (more == 0 ? text : Tr(kMoreUnreadableText).arg(text).arg(more));
    }
    // Empty when neither part was added, the "" the header promises.
    return parts.join(QStringLiteral("  "));
}

}  // namespace qar
