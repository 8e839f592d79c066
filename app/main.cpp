// qar: the window. Start-up and the application object live in CQarApp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QLocale>

#include "app/displaycheck.h"
#include "app/qarapp.h"
#include "core/programfolder.h"
#include "res/resources.h"
#include "res/translation.h"
#include "settings/qsettingsstore.h"
#include "settings/settingskeys.h"

#ifndef QAR_TRANSLATIONS_FROM_BIN
#define QAR_TRANSLATIONS_FROM_BIN "../share/qar/translations"
#endif

namespace {

// Qt's own abort on a machine without a display says nothing about what to do instead.
constexpr int kExitNoDisplay = 2;
constexpr int kExitStartFailed = 1;
constexpr int kExitBadArgument = 2;

// The window's language, put in force before any widget is made, since every widget takes
// its texts when it is built. False when the command line asks for a language we lack.
bool ChooseLanguage() {
    const qar::LanguageChoice choice =
        qar::ChooseUiLanguage(QCoreApplication::arguments(),
                              qEnvironmentVariable(qar::kLanguageVariable), QLocale().language());
    if (!choice.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(choice.error));
        return false;
    }
    const std::string folder =
        qar::FindTranslationsFolder(qar::GetProgramFolder(), QAR_TRANSLATIONS_FROM_BIN);
    // Without its translation the program still works, in its own Japanese.
    if (!qar::UseUiLanguage(choice.language, folder))
        std::fprintf(stderr,
                     "qar: the English translation (%s.qm) was not found; the window "
                     "shows its Japanese texts\n",
                     qar::kEnglishTranslation);
    return true;
}

constexpr const char* kUsage =
    "Usage: qar [--lang en|ja] [Qt options]\n"
    "The qar window: lists the WAV files of a folder, with the MP3 file of the same\n"
    "name beside each, and encodes the files you tick into MP3 files.\n"
    "\n"
    "  --lang en|ja  show the window in English or Japanese (default: the variable\n"
    "                QAR_LANG, else the locale: Japanese for a Japanese locale)\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -display, -style, ...) are taken as well. The\n"
    "options, the folders and the window's place are kept in\n"
    "~/.config/lomu-dar/qar.conf. qar-cli does the same job on the command line.\n";

// --help and --version are answered before anything needs a display, so that scripts,
// packaging and a user at a console can ask an installed qar on a machine without one.
bool Asks(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (Asks(argc, argv, "--help") || Asks(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (Asks(argc, argv, "--version")) {
        std::fputs("qar " QAR_VERSION "\n", stdout);
        return 0;
    }
    if (!qar::HaveDisplay(argc, argv)) {
        std::fputs(qar::NoDisplayMessage(), stderr);
        return kExitNoDisplay;
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromUtf8(qar::kSettingsOrganisation));
    QCoreApplication::setApplicationName(QString::fromUtf8(qar::kSettingsApplication));
    // The desktop entry the window belongs to: Wayland docks match it by this name, X11 ones
    // by WM_CLASS, which the entry's StartupWMClass names.
    QGuiApplication::setDesktopFileName(QStringLiteral(QAR_APP_ID));
    if (!ChooseLanguage())
        return kExitBadArgument;
    qar::InitQarResources();
    QApplication::setWindowIcon(QIcon(QString::fromUtf8(qar::kAppIconResource)));

    qar::QSettingsStore store;
    qar::CQarApp qarApp(store);
    // argv as QApplication left it (its own options taken out), byte for byte: arguments()
    // would lose the bytes of a file name that is not UTF-8.
    if (!qarApp.InitInstance(std::vector<std::string>(argv, argv + argc)))
        return kExitStartFailed;
    return QApplication::exec();
}
