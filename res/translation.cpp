/*
 * Chooses the language of the window's texts and puts its translations in force. The caller first
 * gets a language from ChooseUiLanguage, then a folder from FindTranslationsFolder, and hands both
 * to UseUiLanguage. UseUiLanguage swaps two translator slots in QCoreApplication: ours for
 * English, and Qt's own catalogue for Japanese. UiLanguageInUse reports what the last call
 * actually achieved.
 */
#include "res/translation.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace qar {

namespace {

// Set to English only after our translator is installed, so a failed load leaves it Japanese.
UiLanguage g_uiLanguage = UiLanguage::Japanese;

// The one translator of our texts in force; replaced, never stacked, when the language is
// chosen again.
std::unique_ptr<QTranslator>& Translator() {
    // A function-local static holds the translator, and QCoreApplication keeps only its pointer.
    // It must stay alive for as long as it is installed.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Qt's own texts (the folder browser where the desktop has no dialog of its own, standard
// buttons) are English in Qt itself: a Japanese window takes Qt's Japanese catalogue.
std::unique_ptr<QTranslator>& QtTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// Removes the previous catalogue first, so a switch to English also drops Qt's Japanese texts. A
// failed load or install leaves no Qt translator at all.
void UseQtTexts(UiLanguage language) {
    std::unique_ptr<QTranslator>& current = QtTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (language != UiLanguage::Japanese)
        return;
    auto translator = std::make_unique<QTranslator>();
    // Without the catalogue (Debian's qt6-translations-l10n) those few texts stay English.
    if (translator->load(QString::fromUtf8(kQtJapaneseTranslation),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        current = std::move(translator);
}

// The error_code overload makes a missing or unreadable folder count as having no file instead of
// throwing.
bool HasEnglish(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / (std::string(kEnglishTranslation) + ".qm"),
                                            ec);
}

}  // namespace

// "ja_JP.UTF-8" cuts at '_' to "ja", and "EN.UTF-8" cuts at '.' to "en". An empty name stays ""
// and gives nothing.
std::optional<UiLanguage> ParseUiLanguage(const QString& name) {
    // "ja_JP.UTF-8" as LANG has it, or "en-GB" as a person may write it: the language part
    // decides.
    const QString language = name.section(QLatin1Char('_'), 0, 0)
                                 .section(QLatin1Char('-'), 0, 0)
                                 .section(QLatin1Char('.'), 0, 0)
                                 .toLower();
    if (language == QLatin1String("ja"))
        return UiLanguage::Japanese;
    if (language == QLatin1String("en"))
        return UiLanguage::English;
    return std::nullopt;
}

LanguageChoice ChooseUiLanguage(const QStringList& arguments, const QString& environment,
                                QLocale::Language locale) {
    const QString option = QString::fromUtf8(kLanguageOption);
    const QString optionEq = option + QLatin1Char('=');
    std::optional<QString> asked;
    // Starting at 1 skips the program name, and later options overwrite earlier ones. For example,
    // "--lang en --lang=ja" ends as ja.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Consumes the next argument; a trailing "--lang" asks for "", which fails to parse.
        if (arg == option)
            asked = i + 1 < arguments.size() ? arguments[++i] : QString();
        else if (arg.startsWith(optionEq))
            asked = arg.mid(optionEq.size());
    }
    LanguageChoice choice;
    // An option that names no language reports an error and does not fall back to the environment
    // or the locale.
    if (asked) {
        if (const std::optional<UiLanguage> language = ParseUiLanguage(*asked)) {
            choice.language = *language;
        } else {
            choice.error = QStringLiteral("qar: --lang takes ja or en, not \"%1\"").arg(*asked);
        }
        return choice;
    }
    if (const std::optional<UiLanguage> language = ParseUiLanguage(environment)) {
        choice.language = *language;
        return choice;
    }
    choice.language = locale == QLocale::Japanese ? UiLanguage::Japanese : UiLanguage::English;
    return choice;
}

std::string FindTranslationsFolder(const std::string& programFolder,
                                   const std::string& installRelative) {
    namespace fs = std::filesystem;
    // The folder beside the program wins over the installed one.
    const fs::path beside = fs::path(programFolder) / kTranslationsBesideProgram;
    if (HasEnglish(beside))
        return beside.string();
    // Relative parts such as ".." are folded away, so the returned path is tidy.
    const fs::path installed = (fs::path(programFolder) / installRelative).lexically_normal();
    if (HasEnglish(installed))
        return installed.string();
    // An empty result makes UseUiLanguage fail for English.
    return std::string();
}

bool UseUiLanguage(UiLanguage language, const std::string& translationsFolder) {
    std::unique_ptr<QTranslator>& current = Translator();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    // Reset before the attempt, so every failing path below reports Japanese.
    g_uiLanguage = UiLanguage::Japanese;
    UseQtTexts(language);
    // The code's own texts are Japanese, so no translator of ours is needed.
    if (language == UiLanguage::Japanese)
        return true;
    auto translator = std::make_unique<QTranslator>();
    // On any failure the new translator is destroyed on return, and none of ours stays installed.
    if (translationsFolder.empty() ||
        !translator->load(QString::fromUtf8(kEnglishTranslation),
                          QFile::decodeName(QByteArray::fromStdString(translationsFolder))) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    current = std::move(translator);
    g_uiLanguage = language;
    return true;
}

UiLanguage UiLanguageInUse() {
    return g_uiLanguage;
}

}  // namespace qar
