#include "view/coretexts.h"

#include <QCoreApplication>
#include <string_view>

#include "core/folderscan.h"
#include "core/formatcheck.h"
#include "core/playlist.h"

namespace qar {

namespace {

struct MarkedText {
    const char* core;    // the core's constant
    const char* marked;  // the same text written out, where the translation tools find it
};

// The translation tools read literals only, so each text is written twice; the check below
// keeps the copies equal to the core's constants when one of them changes.
constexpr MarkedText kCoreTexts[] = {
    {kBadRateMessage,
     QT_TRANSLATE_NOOP("qar::CoreTexts", "Wave file samping rate supports only 44, 48, 32Kbps")},
    {kBadBitsMessage, QT_TRANSLATE_NOOP("qar::CoreTexts", "Wave file bits supports only 16bit")},
    {kNothingMarkedMessage,
     QT_TRANSLATE_NOOP("qar::CoreTexts",
                       "エンコードしたいファイルにチェックマークを付けてください")},
    {kAlreadyStartedMessage, QT_TRANSLATE_NOOP("qar::CoreTexts", "Encoding is already started.")},
    {kNoMp3FileText, QT_TRANSLATE_NOOP("qar::CoreTexts", "no mp3 file")},
    {kTooManyWaveFilesText,
     QT_TRANSLATE_NOOP("qar::CoreTexts", "Too many wave files:\nStop reading.")},
};

constexpr bool CopiesMatch() {
    for (const MarkedText& t : kCoreTexts) {
        if (std::string_view(t.core) != std::string_view(t.marked))
            return false;
    }
    return true;
}
static_assert(CopiesMatch(), "a core message changed: change its copy in kCoreTexts too");

}  // namespace

QString CoreText(const char* text) {
    for (const MarkedText& t : kCoreTexts) {
        if (std::string_view(t.core) == text)
            return QCoreApplication::translate("qar::CoreTexts", t.marked);
    }
    return QString::fromUtf8(text);
}

}  // namespace qar
