// The English window: the language chosen from the command line, the environment and the
// locale; every text the window shows in English; every text the code marks translated, and
// every Japanese text in the window's code marked; Help opening the English page.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include "app/aboutdlg.h"
#include "engine/encodestatusdlg.h"
#include "engine/statusdlgengine.h"
#include "guitests.h"
#include "guitestutil.h"
#include "res/ids.h"
#include "res/translation.h"
#include "settings/encodeoptions.h"
#include "settings/optiondlg.h"
#include "widgets/elidedlabel.h"

namespace guitest {

namespace fs = std::filesystem;
using qar::UiLanguage;

namespace {

// Kana, CJK punctuation and ideographs, and the full- and half-width forms ("Ｑ", "ﾚﾍﾞﾙ").
bool IsJapanese(QChar c) {
    // Each QChar is one UTF-16 unit, so a character outside the Basic Multilingual Plane arrives
    // as two surrogate halves in 0xD800–0xDFFF, and neither half counts as Japanese under these
    // ranges.
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// A single Japanese unit anywhere marks the whole text, so a mixed string such as "WAV 16bit" with
// one kana still counts; an empty string returns false.
bool HasJapanese(const QString& text) {
    for (QChar c : text) {
        if (IsJapanese(c))
            return true;
    }
    return false;
}

// The folder is resolved from the built program's path, so these tests load the same catalogue
// that the program itself finds beside its executable.
std::string TranslationsBesideProgram() {
    return (fs::path(QAR_PROGRAM).parent_path() / qar::kTranslationsBesideProgram).string();
}

// Every text a person can read in the widget and everything below it, each with where it
// was found. The folder edits' contents and the list's cells are the user's data, not texts.
class TextWalk {
public:
    // The root's own title is taken first, then every descendant widget, then the root itself,
    // then every action anywhere below. For a top-level root the title is added twice, here and in
    // One, so the count is a lower bound rather than an exact tally.
    void Widget(QWidget* root) {
        Add(root, QStringLiteral("windowTitle"), root->windowTitle());
        for (QWidget* w : root->findChildren<QWidget*>())
            One(w);
        One(root);
        // findChildren searches recursively, so actions held by menus and toolbars deep in the
        // tree are reached as well as those on the root.
        for (QAction* a : root->findChildren<QAction*>()) {
            Add(a, QStringLiteral("text"), a->text());
            Add(a, QStringLiteral("statusTip"), a->statusTip());
            Add(a, QStringLiteral("toolTip"), a->toolTip());
        }
    }
    // Each entry reads like `QLabel "name" text: ...`: the class, the object name in quotes, which
    // property held the text, then the text itself.
    QStringList japanese;  // "where: text" of every text still in Japanese
    // Only non-empty texts are counted. Callers check this against a floor, because a walk that
    // found nothing would leave japanese empty and pass on that alone.
    int texts = 0;         // the non-empty texts seen

private:
    // A widget that matches more than one of the casts below is added once per match, which is
    // harmless, since both the list and the count only need to be complete, not unique.
    void One(QWidget* w) {
        Add(w, QStringLiteral("toolTip"), w->toolTip());
        Add(w, QStringLiteral("statusTip"), w->statusTip());
        Add(w, QStringLiteral("accessibleName"), w->accessibleName());
        if (w->isWindow())
            Add(w, QStringLiteral("windowTitle"), w->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(w))
            Add(w, QStringLiteral("text"), label->text());
        if (auto* label = qobject_cast<qar::ElidedLabel*>(w))
            Add(w, QStringLiteral("text"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            Add(w, QStringLiteral("text"), button->text());
        if (auto* box = qobject_cast<QGroupBox*>(w))
            Add(w, QStringLiteral("title"), box->title());
        if (auto* menu = qobject_cast<QMenu*>(w))
            Add(w, QStringLiteral("title"), menu->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            Add(w, QStringLiteral("placeholder"), edit->placeholderText());
        // Every item of a combo box is read, not just the current one, so an untranslated choice
        // hidden in the drop-down is still caught.
        if (auto* list = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                Add(w, QStringLiteral("item"), list->itemText(i));
        }
        // Only the horizontal header labels of an item view are read. The cells hold the user's
        // files, which may legitimately be Japanese.
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int c = 0; c < view->model()->columnCount(); ++c)
                Add(w, QStringLiteral("header"),
                    view->model()->headerData(c, Qt::Horizontal).toString());
        }
    }
    // The empty check comes before the counter, so unset tooltips and the like neither inflate
    // texts nor reach HasJapanese.
    void Add(QObject* o, const QString& what, const QString& text) {
        if (text.isEmpty())
            return;
        ++texts;
        if (HasJapanese(text))
            japanese << QStringLiteral("%1 \"%2\" %3: %4")
                            .arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(),
                                 what, text);
    }
};

// The stand-in engine behind a status dialog: a variable-bitrate run with figures, so both
// of the dialog's lines that hold words are written.
class FiguresEngine : public qar::StatusDlgEngine {
public:
    // Taken 1 of total 2 is what the dialog writes into its title, which the test expects to end
    // in " (1/2)".
    void GetCounts(int* taken, int* total) override {
        *taken = 1;
        *total = 2;
    }
    // The struct is zeroed first so that any field not set here reads as zero. The test expects
    // these figures to come out as "192 kbps(VBR 3)", "0.0100 (good)" and "average 187.50(kbps)".
    int GetStatus(vadav_status* status) override {
        *status = vadav_status{};
        status->active = 1;
        status->running = 1;
        // The negative figure paired with vbrLevel 3 is what the test expects the dialog to show
        // as "192 kbps(VBR 3)".
        status->kbps = -192;
        status->vbrLevel = 3;
        status->errorRate = 0.01f;
        status->averageKbps = 187.5f;
        status->percent = 40;
        qstrncpy(status->timeText, "000:03", sizeof status->timeText);
        qstrncpy(status->progressText, "00120 40%", sizeof status->progressText);
        // A return of 1 together with active and running set is the state in which the dialog
        // writes both lines of words.
        return 1;
    }
    // Stereo 1 and QuickMode 0 are expected to read as "joint stereo, quality mode" in the
    // settings line.
    int Stereo() override { return 1; }
    int QuickMode() override { return 0; }
    bool HasJobs() override { return true; }
    int GetPriority() override { return 0; }
    void SetPriority(int) override {}
    void Stop() override {}
    void SetFilesSink(qar::EncodeFilesSink) override {}
};

// The folders that hold the window's code, as the build's qar_lupdate target reads them.
const char* const kWindowFolders[] = {"app", "frame", "view", "listview", "engine", "settings"};

// What the translation tools find marked in the window's code: (context, source) pairs.
std::set<std::pair<QString, QString>> MarkedTexts(const testutil::TempDir& tmp) {
    // The .ts file goes into the test's temporary folder, so the real catalogue sources in the
    // tree are never rewritten.
    const QString ts = QString::fromStdString(tmp.file("marked_en.ts"));
    QProcess lupdate;
    // lupdate runs from the source root, with that root on the include path, so the folder names
    // passed below are taken relative to it.
    lupdate.setWorkingDirectory(QStringLiteral(QAR_SOURCE_DIR));
    QStringList arguments{QStringLiteral("-I"), QStringLiteral(QAR_SOURCE_DIR),
                          QStringLiteral("-locations"), QStringLiteral("none")};
    for (const char* folder : kWindowFolders)
        arguments << QString::fromLatin1(folder);
    lupdate.start(QStringLiteral(QAR_LUPDATE), arguments << QStringLiteral("-ts") << ts);
    // A run that does not finish within two minutes, or that exits with a non-zero code, gives an
    // empty set. The callers' size checks then fail rather than pass on nothing.
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0)
        return {};
    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::set<std::pair<QString, QString>> marked;
    QXmlStreamReader xml(&file);
    QString context;
    // readNextStartElement descends into children. When it stops at an element's end, the atEnd
    // test keeps the loop going, and non-start positions are skipped. In a .ts file each context's
    // name precedes its messages, so every source is paired with the latest name.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            marked.emplace(context, xml.readElementText());
    }
    return marked;
}

// The string literals of a C++ source, adjacent ones joined as the compiler joins them, with
// the escapes the program's texts use resolved; comments and character literals skipped.
QStringList StringLiterals(const QByteArray& code) {
    // Literals are gathered as bytes and decoded as UTF-8 only when they are flushed, so a
    // multibyte character is never split across two appends.
    QStringList literals;
    QByteArray current;
    // While open is set, whitespace and newlines leave the pending literal in place. That way
    // "Tick the " "files" becomes one entry, just as the compiler would join it.
    bool open = false;  // a literal ended and another may follow it
    qsizetype i = 0;
    const qsizetype n = code.size();
    auto flush = [&] {
        if (open)
            literals << QString::fromUtf8(current);
        current.clear();
        open = false;
    };
    while (i < n) {
        const char c = code[i];
        // A line comment is skipped up to its newline without flushing. The newline is then
        // treated as whitespace, so a comment between two adjacent literals does not split them.
        if (c == '/' && i + 1 < n && code[i + 1] == '/') {
            while (i < n && code[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
            // An unterminated block comment runs to the end of the input.
            const qsizetype end = code.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == '\'') {
            // A character literal is skipped, stepping over escapes such as '\'', and then it ends
            // any pending string. So 'a' between two strings keeps them as separate entries.
            for (++i; i < n && code[i] != '\''; ++i) {
                if (code[i] == '\\')
                    ++i;
            }
            ++i;
            flush();
        } else if (c == '"') {
            for (++i; i < n && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < n) {
                    const char e = code[++i];
                    current += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    current += code[i];
                }
            }
            ++i;
            // open stays set after the closing quote so that a following literal, after whitespace
            // only, is appended to the same entry.
            open = true;
        } else {
            // Any other non-space character, such as a parenthesis, comma or identifier, ends the
            // pending literal. For example, QStringLiteral("x") yields exactly "x".
            if (!QChar::isSpace(static_cast<unsigned char>(c)))
                flush();
            ++i;
        }
    }
    // The final flush emits a literal that ends the file.
    flush();
    return literals;
}

}  // namespace

class TestTranslation : public QObject {
    Q_OBJECT

private slots:
    // Every test in this class starts in English. Failing here prints the folder that was
    // searched.
    void initTestCase() {
        // What main() does for "qar --lang en", with the translation the build made.
        QVERIFY2(qar::UseUiLanguage(UiLanguage::English, TranslationsBesideProgram()),
                 TranslationsBesideProgram().c_str());
        QCOMPARE(qar::UiLanguageInUse(), UiLanguage::English);
    }
    void cleanupTestCase() {
        // Japanese is restored with no folder, which is the state the other test classes expect
        // afterwards.
        QVERIFY(qar::UseUiLanguage(UiLanguage::Japanese, std::string()));
        QCOMPARE(qar::UiLanguageInUse(), UiLanguage::Japanese);
    }

    // Switching to Japanese must change Qt's own dialog and button texts, and switching back must
    // restore them. This shows the language switch loads Qt's catalogue too, not only the
    // program's.
    void qtOwnTextsFollowTheLanguage() {
        // The folder browser without a desktop dialog, and standard buttons, are Qt's texts.
        const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
        const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        QCOMPARE(lookIn(), U("Look in:"));
        // Both texts have to differ under Japanese, so an installation lacking Qt's Japanese
        // catalogue fails here, with both texts printed.
        QVERIFY(qar::UseUiLanguage(UiLanguage::Japanese, std::string()));
        QVERIFY2(lookIn() != U("Look in:") && cancel() != U("Cancel"),
                 qPrintable(lookIn() + U(" / ") + cancel()));
        QVERIFY(qar::UseUiLanguage(UiLanguage::English, TranslationsBesideProgram()));
        QCOMPARE(lookIn(), U("Look in:"));
        QCOMPARE(cancel(), U("Cancel"));
    }
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
    }
    void cleanup() {
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    // The precedence under test is the command line, then the environment, then the locale. Any
    // locale other than Japanese gives English.
    void languageChoice_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("locale");
        // -1 marks rows where the choice must fail with an error that names --lang.
        QTest::addColumn<int>("language");  // -1: refused
        const int ja = static_cast<int>(UiLanguage::Japanese);
        const int en = static_cast<int>(UiLanguage::English);
        const int japanese = QLocale::Japanese;
        const int english = QLocale::English;
        const int german = QLocale::German;
        const QString none;
        QTest::newRow("Japanese locale") << QStringList{U("qar")} << none << japanese << ja;
        QTest::newRow("English locale") << QStringList{U("qar")} << none << english << en;
        QTest::newRow("other locale") << QStringList{U("qar")} << none << german << en;
        QTest::newRow("C locale") << QStringList{U("qar")} << none << int(QLocale::C) << en;
        QTest::newRow("--lang en over Japanese")
            << QStringList{U("qar"), U("--lang"), U("en")} << none << japanese << en;
        QTest::newRow("--lang ja over English")
            << QStringList{U("qar"), U("--lang"), U("ja")} << none << english << ja;
        QTest::newRow("--lang=ja_JP")
            << QStringList{U("qar"), U("--lang=ja_JP")} << none << english << ja;
        // Options that are not --lang, such as -showmaximized, are passed over. The later
        // --lang=EN wins regardless of case.
        QTest::newRow("the last --lang wins")
            << QStringList{U("qar"), U("--lang"), U("ja"), U("-showmaximized"), U("--lang=EN")}
            << none << japanese << en;
        QTest::newRow("command line over environment")
            << QStringList{U("qar"), U("--lang"), U("en")} << U("ja") << japanese << en;
        QTest::newRow("environment over locale")
            << QStringList{U("qar")} << U("ja") << english << ja;
        QTest::newRow("environment as LANG writes it")
            << QStringList{U("qar")} << U("en_US.UTF-8") << japanese << en;
        // An environment value that is neither language is ignored rather than refused, so the
        // locale decides.
        QTest::newRow("unknown environment: the locale decides")
            << QStringList{U("qar")} << U("fr") << japanese << ja;
        QTest::newRow("unknown --lang")
            << QStringList{U("qar"), U("--lang"), U("fr")} << none << japanese << -1;
        QTest::newRow("--lang without a value")
            << QStringList{U("qar"), U("--lang")} << none << japanese << -1;
        // The program's own name is never an option, whatever it is.
        QTest::newRow("program name") << QStringList{U("--lang=en")} << none << japanese << ja;
    }
    // For accepted rows the error must be empty; a message is printed if it is not.
    void languageChoice() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(int, locale);
        QFETCH(int, language);
        const qar::LanguageChoice choice =
            qar::ChooseUiLanguage(arguments, environment, static_cast<QLocale::Language>(locale));
        if (language < 0) {
            QVERIFY(choice.error.contains(U("--lang")));
        } else {
            QVERIFY2(choice.error.isEmpty(), qPrintable(choice.error));
            QCOMPARE(static_cast<int>(choice.language), language);
        }
    }

    // The child gets a minimal environment: the temporary folder as HOME so no real settings are
    // read, and the offscreen platform so no display is needed.
    void badLanguageStopsTheProgram() {
        QProcess qar;
        QProcessEnvironment env;
        env.insert(U("PATH"), U("/usr/bin:/bin"));
        env.insert(U("HOME"), Q(m_tmp->path().string()));
        env.insert(U("QT_QPA_PLATFORM"), U("offscreen"));
        qar.setProcessEnvironment(env);
        qar.start(U(QAR_PROGRAM), {U("--lang"), U("xx")});
        QVERIFY(qar.waitForFinished(10000));
        QCOMPARE(qar.exitStatus(), QProcess::NormalExit);
        // Exit code 2 with a message naming the two accepted values is how an unknown --lang ends
        // the program before any window opens.
        QCOMPARE(qar.exitCode(), 2);
        const QString err = QString::fromUtf8(qar.readAllStandardError());
        QVERIFY2(err.contains(U("ja or en")), qPrintable(err));
    }

    // The search prefers a translations folder beside the program over the relative installed
    // path. With no qar_en.qm in either place it returns an empty string.
    void translationsFolder() {
        const std::string bin = m_tmp->file("bin");
        fs::create_directories(bin);
        const std::string installed = m_tmp->file("share/qar/translations");
        QCOMPARE(qar::FindTranslationsFolder(bin, "../share/qar/translations"), std::string());
        fs::create_directories(installed);
        testutil::WriteFile(installed + "/qar_en.qm", "x");
        QCOMPARE(qar::FindTranslationsFolder(bin, "../share/qar/translations"), installed);
        fs::create_directories(bin + "/translations");
        testutil::WriteFile(bin + "/translations/qar_en.qm", "x");
        QCOMPARE(qar::FindTranslationsFolder(bin, "../share/qar/translations"),
                 bin + "/translations");
        // A file that is no translation is refused, and the texts stay Japanese.
        QVERIFY(!qar::UseUiLanguage(UiLanguage::English, bin + "/translations"));
        QCOMPARE(qar::UiLanguageInUse(), UiLanguage::Japanese);
        // English is restored so the tests that follow still see the state initTestCase set.
        QVERIFY(qar::UseUiLanguage(UiLanguage::English, TranslationsBesideProgram()));
    }

    void mainWindowIsEnglish() {
        const std::string src = m_tmp->file("src");
        fs::create_directories(src);
        testutil::WriteWav(src + "/take1.wav");
        testutil::WriteWav(src + "/take2.wav");
        // The row count checked below depends on the two WAVs placed in this folder.
        m_store->store().WriteString("Path", "WavFileDir", src);
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        qar::CMainFrame* frame = m_app->frame();
        QCOMPARE(m_app->view()->model()->rowCount(), 2);
        QCOMPARE(Find<QAction>(frame, qar::ID_ENCODE)->text(), U("Start &Encoding..."));
        // The prompts the window's resources give in English come through.
        QCOMPARE(Find<QAction>(frame, qar::ID_EDIT_SELECT_ALL)->toolTip(), U("Tick All"));

        TextWalk walk;
        walk.Widget(frame);
        QVERIFY2(walk.japanese.isEmpty(), qPrintable(walk.japanese.join(U("\n"))));
        // The floor guards against a walk that reached too little of the window.
        QVERIFY2(walk.texts > 60, qPrintable(QString::number(walk.texts)));
    }

    void dialogsAreEnglish() {
        QWidget owner;
        // Both dialogs are parented to a local widget so they are destroyed when the test returns.
        qar::COptionDlg options(m_store->store(), qar::EncodeOptions{}, &owner);
        qar::CAboutDlg about(OpenedUrls().Opener(), &owner);
        for (QWidget* dialog : std::initializer_list<QWidget*>{&options, &about}) {
            TextWalk walk;
            walk.Widget(dialog);
            QVERIFY2(walk.japanese.isEmpty(), qPrintable(walk.japanese.join(U("\n"))));
            QVERIFY(walk.texts > 3);
        }
        QCOMPARE(options.windowTitle(), U("Encoding Options"));
    }

    void statusDialogIsEnglish() {
        QWidget owner;
        // The shared engine feeds the dialog the fixed figures of FiguresEngine.
        qar::OpenEncodeStatusDlg(&owner, std::make_shared<FiguresEngine>());
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dialog);
        auto* settings =
            Find<qar::ElidedLabel>(dialog, qar::StatusControlName(qar::IDC_STATUS_SETTINGS));
        auto* quality =
            Find<qar::ElidedLabel>(dialog, qar::StatusControlName(qar::IDC_STATUS_QUALITY));
        // One tick of its timer writes the lines and the run's position into the title.
        QTRY_VERIFY_WITH_TIMEOUT(!settings->text().isEmpty(), 5000);
        // Both waits are needed, because the lines and the title are written by the timer rather
        // than on opening.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->windowTitle().endsWith(U(" (1/2)")), 5000);
        QCOMPARE(settings->text(), U("192 kbps(VBR 3), joint stereo, quality mode"));
        QCOMPARE(quality->text(), U("0.0100 (good) average 187.50(kbps)"));
        QCOMPARE(dialog->windowTitle(), U("Encoding Status (1/2)"));
        TextWalk walk;
        walk.Widget(dialog);
        QVERIFY2(walk.japanese.isEmpty(), qPrintable(walk.japanese.join(U("\n"))));
        // The dialog is closed here so later tests do not find a registered dialog still open.
        qar::CloseEncodeStatusDlg();
    }

    void messagesAreEnglish() {
        const std::string src = m_tmp->file("src");
        fs::create_directories(src);
        // low.wav is at 22050 Hz and wide.wav at 24 bits, so each file is refused for a different
        // reason, and each message ends with the file's path after a newline.
        testutil::WriteWav(src + "/low.wav", testutil::WavSpec{22050, 2, 16, 2205, 440.0, 0.5});
        testutil::WriteWav(src + "/wide.wav", testutil::WavSpec{44100, 2, 24, 4410, 440.0, 0.5});
        m_store->store().WriteString("Path", "WavFileDir", src);
        m_store->store().WriteInt("Path", "samedir", 1);
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        MessageBoxes boxes;
        // Nothing marked, then both marked: each refused for its own reason, with its name.
        m_app->frame()->RouteCommand(qar::ID_ENCODE);
        // With nothing ticked, Encode gives one box. Ticking all then gives one box per refused
        // file, which brings the total to three and fixes the order checked below.
        QTRY_COMPARE(boxes.texts.size(), 1);
        m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL);
        m_app->frame()->RouteCommand(qar::ID_ENCODE);
        QTRY_COMPARE(boxes.texts.size(), 3);
        QCOMPARE(boxes.texts,
                 (QStringList{U("Tick the files you want to encode."),
                              U("WAV file sampling rate must be 32, 44.1 or 48 kHz\n") +
                                  QString::fromStdString(src + "/low.wav"),
                              U("WAV file sample size must be 16 bits\n") +
                                  QString::fromStdString(src + "/wide.wav")}));
    }

    void helpOpensTheEnglishPage_data() {
        QTest::addColumn<bool>("englishPage");
        QTest::addColumn<QString>("opened");
        // The expected URL is relative to the temporary folder: the English page when present,
        // otherwise the Japanese index as the fallback.
        QTest::newRow("English page") << true << U("bin/help/index-en.htm");
        QTest::newRow("only the Japanese page") << false << U("bin/help/index.htm");
    }
    void helpOpensTheEnglishPage() {
        QFETCH(bool, englishPage);
        QFETCH(QString, opened);
        const std::string help = m_tmp->file("bin/help");
        fs::create_directories(help);
        testutil::WriteFile(help + "/index.htm", "<html lang=\"ja\"></html>");
        if (englishPage)
            testutil::WriteFile(help + "/index-en.htm", "<html lang=\"en\"></html>");
        OpenedUrls urls;
        m_app = std::make_unique<StartedApp>(m_store->store(),
                                             qar::FrameOptions{urls.Opener(), m_tmp->file("bin")});
        Settle();
        Find<QAction>(m_app->frame(), qar::ID_HELP_SHOW)->trigger();
        // Exactly one URL must open, so opening both pages, or none, fails.
        QCOMPARE(urls.urls.size(), std::size_t(1));
        QCOMPARE(urls.urls[0], QUrl::fromLocalFile(Q(m_tmp->path().string()) + U("/") + opened));
    }

    void englishHelpIsBesideTheBuiltProgram() {
        const fs::path page = fs::path(QAR_PROGRAM).parent_path() / "help" / "index-en.htm";
        QVERIFY2(fs::is_regular_file(page), page.c_str());
        const QString html = QString::fromStdString(testutil::ReadFile(page.string()));
        QVERIFY(html.contains(U("lang=\"en\"")));
        // Checks the page the build copies beside the program, not the test's temporary one.
        QVERIFY(html.contains(U("qar-cli")));
    }

    // Every text the code marks has a finished English translation in the built catalogue:
    // found by the translation tools in today's code, so a text added without its
    // translation, or a .ts not brought up to date, fails here.
    void everyMarkedTextIsTranslated() {
        // The floor of 80 makes a failed or empty lupdate run fail the test.
        const auto marked = MarkedTexts(*m_tmp);
        QVERIFY2(marked.size() > 80, "the translation tools found too little in the code");
        QTranslator english;
        QVERIFY(english.load(QString::fromUtf8(qar::kEnglishTranslation),
                             QString::fromStdString(TranslationsBesideProgram())));
        QStringList bad;
        for (const auto& [context, source] : marked) {
            const QByteArray ctx = context.toUtf8();
            const QByteArray src = source.toUtf8();
            // translate returns an empty string when the catalogue has no finished entry for this
            // context and source.
            const QString tr = english.translate(ctx.constData(), src.constData());
            const QString where = context + U(": ") + source;
            // The checks are chained with else-if, so each text is reported once, for its first
            // failure: missing or still Japanese, then %1 count, then the shortcut after the first
            // tab, then the access key.
            if (tr.isEmpty() || HasJapanese(tr))
                bad << where + U(" -> \"") + tr + U("\"");
            else if (source.count(U("%1")) != tr.count(U("%1")))
                bad << where + U(": the %1 placeholder is lost");
            else if (source.section(QLatin1Char('\t'), 1) != tr.section(QLatin1Char('\t'), 1))
                bad << where + U(": the key after the tab differs");
            else if (source.contains(U("(&")) && !tr.contains(QLatin1Char('&')))
                bad << where + U(": the access key is lost");
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(U("\n"))));
    }

    // And every Japanese text in the window's code is marked, so none can reach the English
    // window untranslated, not even in a message box no test opens.
    void everyJapaneseTextIsMarked() {
        // Only sources are compared, not contexts, so a Japanese literal counts as marked if the
        // same text is marked anywhere.
        const auto marked = MarkedTexts(*m_tmp);
        QVERIFY(!marked.empty());
        std::set<QString> sources;
        for (const auto& entry : marked)
            sources.insert(entry.second);
        QStringList unmarked;
        int japanese = 0;
        for (const char* folder : kWindowFolders) {
            // Only the .cpp files directly inside each folder are read, with no subfolders.
            // Headers are not scanned.
            QDirIterator files(QStringLiteral(QAR_SOURCE_DIR "/") + QString::fromLatin1(folder),
                               {U("*.cpp")}, QDir::Files);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                // Adjacent literals arrive joined, so a text split across source lines is compared
                // whole against the marked sources.
                for (const QString& literal : StringLiterals(file.readAll())) {
                    if (!HasJapanese(literal))
                        continue;
                    ++japanese;
                    if (sources.count(literal) == 0)
                        unmarked << file.fileName() + U(": ") + literal;
                }
            }
        }
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(U("\n"))));
        // The floor makes a scan that found no files, or no Japanese, fail instead of passing
        // empty.
        QVERIFY2(japanese > 80, qPrintable(QString::number(japanese)));
    }

private:
    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
};

// Ownership passes to the caller.
QObject* MakeTestTranslation() {
    return new TestTranslation;
}

}  // namespace guitest

#include "test_translation.moc"
