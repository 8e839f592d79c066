// The language of the window's texts. The texts in the code are the Japanese ones; English
// comes from a compiled translation (qar_en.qm) loaded at start.
#pragma once

#include <optional>
#include <string>

#include <QLocale>
#include <QString>
#include <QStringList>

namespace qar {

enum class UiLanguage { Japanese, English };

// The environment variable that chooses the language when the command line does not; the
// tests set it so that the program they start shows its own Japanese texts.
inline constexpr const char* kLanguageVariable = "QAR_LANG";
// The command-line option: "--lang ja", "--lang en" or "--lang=en".
inline constexpr const char* kLanguageOption = "--lang";
// The translation file, without its ".qm", and the folder it lies in beside the program.
inline constexpr const char* kEnglishTranslation = "qar_en";
inline constexpr const char* kTranslationsBesideProgram = "translations";
// Qt's own Japanese texts, in Qt's translations folder.
inline constexpr const char* kQtJapaneseTranslation = "qtbase_ja";

// "ja" and "en" (any case, "en_GB" and "ja_JP" too); nothing for any other text.
std::optional<UiLanguage> ParseUiLanguage(const QString& name);

struct LanguageChoice {
    UiLanguage language = UiLanguage::Japanese;
    QString error;  // not empty when the command line named no language we have
};

// The language to show: the last "--lang" of arguments, else the environment variable's
// value when it names one, else Japanese for a Japanese locale and English for any other.
LanguageChoice ChooseUiLanguage(const QStringList& arguments, const QString& environment,
                                QLocale::Language locale);

// The folder holding the translations: "<programFolder>/translations" when it has
// qar_en.qm, else "<programFolder>/<installRelative>" when that has it; "" when neither has.
std::string FindTranslationsFolder(const std::string& programFolder,
                                   const std::string& installRelative);

// Loads the translation of language into the application: ours for English, Qt's own
// Japanese texts for Japanese (when installed). False when English was asked for and its
// translation could not be loaded; the texts stay Japanese.
bool UseUiLanguage(UiLanguage language, const std::string& translationsFolder);

// The language the window's texts are in: what UseUiLanguage last put in force, Japanese
// before any call.
UiLanguage UiLanguageInUse();

}  // namespace qar
