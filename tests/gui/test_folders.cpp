// The two folder edits: which texts count as an existing path, what the frame takes over and
// what the view then lists, typing one character at a time, the same-place box, folders the
// view chooses itself, and the folders kept between runs.
#include <climits>
#include <filesystem>

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/formatcheck.h"
#include "core/pathexists.h"
#include "engine/engine.h"
#include "frame/dirbar.h"
#include "guitests.h"
#include "guitestutil.h"
#include "res/ids.h"

namespace guitest {

namespace fs = std::filesystem;

class TestFolders : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_src = m_tmp->file("src");
        m_out = m_tmp->file("out");
        fs::create_directories(m_src);
        fs::create_directories(m_out);
        testutil::WriteWav(m_src + "/a.wav");
        m_store->store().WriteString("Path", "WavFileDir", m_src);
        m_store->store().WriteString("Path", "Mp3FileDir", m_out);
        m_store->store().WriteInt("Path", "samedir", 0);
    }
    void cleanup() {
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void pathExistsRules() {
        fs::create_directories(m_tmp->file("a*b"));
        testutil::WriteFile(m_tmp->file("what?"), "x");
        testutil::WriteFile(m_tmp->file("file.txt"), "x");
        const struct {
            std::string path;
            bool exists;
        } cases[] = {
            {"/", true},
            {"", false},
            {m_src, true},
            {m_src + "/", false},  // a file drop's folder text
            {m_src + "//", false},
            {m_tmp->file("file.txt"), true},
            {m_tmp->file("missing"), false},
            {m_tmp->file("a*b"), false},  // exists, but wildcards never name one thing
            {m_tmp->file("what?"), false},
            {m_tmp->file("*"), false},
            {std::string(m_src) + '\0' + "junk", false},
        };
        for (const auto& c : cases)
            QVERIFY2(qar::PathExists(c.path) == c.exists, c.path.c_str());
    }

    void storedFoldersAreShownAndListed() {
        Start();
        QCOMPARE(Edit(1008)->text(), Q(m_src));
        QCOMPARE(Edit(1009)->text(), Q(m_out));
        QCOMPARE(m_app->view()->SourceFolder(), m_src);
        QCOMPARE(m_app->view()->OutputFolder(), m_out);
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));
        QVERIFY(Edit(1009)->isEnabled());  // samedir 0
    }

    void withoutStoredFoldersBothAreTheCurrentDirectory() {
        TempStore empty;
        const std::string cwd = fs::current_path().string();
        ChangeDir(m_src);
        m_app = std::make_unique<StartedApp>(empty.store());
        Settle();
        QCOMPARE(Edit(1008)->text(), Q(m_src));
        QCOMPARE(Edit(1009)->text(), Q(m_src));
        QCOMPARE(m_app->frame()->WavFileDir(), m_src);
        QVERIFY(!Edit(1009)->isEnabled());  // samedir defaults to on
        m_app.reset();
        ChangeDir(cwd);
    }

    void editRules_data() {
        // "@" stands for the test's temporary folder, which only exists once init() ran.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("source, existing folder") << 1008 << U("@/other") << true;
        QTest::newRow("output, existing folder") << 1009 << U("@/other") << true;
        QTest::newRow("source, a file") << 1008 << U("@/src/a.wav") << true;
        QTest::newRow("source, nothing there") << 1008 << U("@/nope") << false;
        QTest::newRow("source, trailing separator") << 1008 << U("@/other/") << false;
        QTest::newRow("output, trailing separator") << 1009 << U("@/other/") << false;
        QTest::newRow("source, wildcard") << 1008 << U("@/ot*") << false;
        QTest::newRow("source, the root") << 1008 << U("/") << true;
    }
    void editRules() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        text.replace(U("@"), Q(m_tmp->path().string()));
        fs::create_directories(m_tmp->file("other"));
        Start();
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        const std::string before = Folder(id);
        Edit(id)->setText(text);
        // Taken once typing pauses, not inside the change: the view has not rescanned yet.
        Settle();
        QCOMPARE(refreshed.count(), 0);
        SettleTyping();
        QCOMPARE(Edit(id)->text(), text);
        if (taken) {
            QCOMPARE(Q(Folder(id)), text);
            QCOMPARE(refreshed.count(), 1);
            // A file is taken too; listing it falls back to the folder the scan was in.
            if (id == 1009)
                QCOMPARE(Q(m_app->view()->OutputFolder()), text);
            else if (fs::is_directory(QFile::encodeName(text).toStdString()))
                QCOMPARE(Q(m_app->view()->SourceFolder()), text);
        } else {
            QCOMPARE(Folder(id), before);
            QCOMPARE(refreshed.count(), 0);
        }
    }

    void relativeTextIsTakenFromTheListedFolder() {
        // ".." typed while src is listed means src's parent, at this rescan and every later
        // one, and it is stored as that folder.
        fs::create_directories(m_src + "/sub");
        Start();
        Edit(1008)->setText(U(".."));
        SettleTyping();
        const std::string parent = m_tmp->path().string();
        QCOMPARE(m_app->frame()->WavFileDir(), parent);
        QCOMPARE(m_app->view()->SourceFolder(), parent);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(m_app->frame()->RouteCommand(32772));  // Refresh
            Settle();
            QCOMPARE(m_app->view()->SourceFolder(), parent);
        }
        Edit(1009)->setText(U("src/sub"));
        SettleTyping();
        QCOMPARE(m_app->frame()->Mp3FileDir(), m_src + "/sub");
        QVERIFY(m_app->frame()->close());
        QCOMPARE(m_store->store().ReadString("Path", "WavFileDir", ""), parent);
    }

    void linkAndDotDotAreResolvedByTheFileSystem() {
        // lnk -> a/b: "lnk/.." is a, where the system goes, not the folder holding lnk.
        fs::create_directories(m_tmp->file("a/b"));
        testutil::WriteWav(m_tmp->file("a") + "/in-a.wav");
        fs::create_directory_symlink(m_tmp->file("a/b"), m_tmp->file("lnk"));
        Start();
        Edit(1008)->setText(Q(m_tmp->file("lnk/..")));
        SettleTyping();
        QCOMPARE(m_app->frame()->WavFileDir(), m_tmp->file("a"));
        QCOMPARE(m_app->view()->SourceFolder(), m_tmp->file("a"));
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));
    }

    void typingTakesTheFolderOverWhenTypingPauses() {
        // Typing src/ab/cd with the subfolder switch on must not walk "/" (the whole disk)
        // nor any folder on the way: one rescan, of the folder typed, once typing pauses.
        fs::create_directories(m_src + "/ab/cd");
        testutil::WriteWav(m_src + "/ab/cd/x.wav");
        m_store->store().WriteInt("Path", "subdir", 1);
        Start();
        QLineEdit* edit = Edit(1008);
        edit->clear();
        Settle();
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        const std::string target = m_src + "/ab/cd";
        for (char c : target) {
            QTest::keyClick(edit, c);
            Settle();
        }
        QCOMPARE(refreshed.count(), 0);
        SettleTyping();
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(m_app->frame()->WavFileDir(), target);
        QCOMPARE(m_app->view()->SourceFolder(), target);
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));
        QCOMPARE(m_app->view()->Rows()[0].name, std::string("x.wav"));

        // A pause on a folder on the way takes that folder; typing on takes the next one.
        edit->clear();
        for (char c : m_src)
            QTest::keyClick(edit, c);
        SettleTyping();
        QCOMPARE(m_app->view()->SourceFolder(), m_src);
        QTest::keyClicks(edit, QStringLiteral("/ab"));
        SettleTyping();
        QCOMPARE(m_app->view()->SourceFolder(), m_src + "/ab");
        QCOMPARE(refreshed.count(), 3);
    }

    void sameDirBox() {
        Start();
        QCheckBox* box = m_app->frame()->DirBar()->SamedirBox();
        QVERIFY(!box->isChecked());
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);

        box->click();  // on
        Settle();
        QVERIFY(box->isChecked());
        QCOMPARE(Edit(1009)->text(), Q(m_src));
        QVERIFY(!Edit(1009)->isEnabled());
        QCOMPARE(m_app->frame()->Mp3FileDir(), m_src);
        QCOMPARE(m_app->view()->Samedir(), 1);
        QCOMPARE(m_app->view()->OutputFolder(), m_src);
        QCOMPARE(refreshed.count(), 1);  // the output edit's change rescans

        box->click();  // off: the output folder stays the source folder
        Settle();
        QVERIFY(!box->isChecked());
        QCOMPARE(Edit(1009)->text(), Q(m_src));
        QVERIFY(Edit(1009)->isEnabled());
        QCOMPARE(m_app->view()->Samedir(), 0);
        QCOMPARE(refreshed.count(), 2);
    }

    void subDirBoxRescansWithTheTree() {
        fs::create_directories(m_src + "/live");
        testutil::WriteWav(m_src + "/live/b.wav");
        Start();
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));
        m_app->frame()->DirBar()->SubdirBox()->click();
        QCOMPARE(m_app->view()->Subdir(), 1);
        Settle();
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(2));
        QCOMPARE(m_app->view()->Rows()[1].name, std::string("../live/b.wav"));
    }

    void folderChosenByTheViewReachesTheEdit() {
        fs::create_directories(m_tmp->file("picked"));
        testutil::WriteWav(m_tmp->file("picked/p.wav"));
        Start();
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        // What the folder browser does: a folder that exists is shown and then listed.
        m_app->frame()->SetWavFileDir(m_tmp->file("picked"));
        QTRY_COMPARE(Edit(1008)->text(), Q(m_tmp->file("picked")));
        Settle();
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(m_app->view()->SourceFolder(), m_tmp->file("picked"));
        // What a file drop leaves: the folder with its separator, shown but not rescanned.
        m_app->frame()->SetWavFileDir(m_tmp->file("picked") + "/");
        QTRY_COMPARE(Edit(1008)->text(), Q(m_tmp->file("picked") + "/"));
        Settle();
        QCOMPARE(refreshed.count(), 1);
        // The same for the output folder.
        m_app->frame()->SetMp3FileDir(m_src);
        QTRY_COMPARE(Edit(1009)->text(), Q(m_src));
        Settle();
        QCOMPARE(m_app->view()->OutputFolder(), m_src);
    }

    void foldersAreSavedAtClose() {
        fs::create_directories(m_tmp->file("next"));
        Start();
        Edit(1008)->setText(Q(m_tmp->file("next")));
        Edit(1009)->setText(Q(m_tmp->file("nothing here")));  // not taken
        SettleTyping();
        QVERIFY(m_app->frame()->close());
        auto reopened = m_store->Reopen();
        QCOMPARE(reopened->ReadString("Path", "WavFileDir", ""), m_tmp->file("next"));
        QCOMPARE(reopened->ReadString("Path", "Mp3FileDir", ""), m_out);
    }

    void longAndNonUtf8FoldersSurvive() {
        // No length limit, and a name that is not UTF-8 keeps its own bytes.
        std::string deep = m_tmp->file(std::string(200, 'd'));
        deep += "/" + std::string(200, 'e');
        const std::string odd = m_tmp->file("caf\xe9");
        fs::create_directories(deep);
        fs::create_directories(odd);
        m_store->store().WriteString("Path", "WavFileDir", deep);
        m_store->store().WriteString("Path", "Mp3FileDir", odd);
        Start();
        QCOMPARE(m_app->view()->SourceFolder(), deep);
        QCOMPARE(m_app->view()->OutputFolder(), odd);
        QVERIFY(m_app->frame()->close());
        auto reopened = m_store->Reopen();
        QCOMPARE(reopened->ReadString("Path", "WavFileDir", ""), deep);
        QCOMPARE(reopened->ReadString("Path", "Mp3FileDir", ""), odd);
    }

    void theWalkRunsAsideAndANewerFolderStopsIt() {
        const std::string other = m_tmp->file("other");
        fs::create_directories(other);
        testutil::WriteWav(other + "/o.wav");
        Start();
        const fs::path cwd = fs::current_path();
        qar::CQarView* view = m_app->view();
        ScanGate gate(view);
        QSignalSpy refreshed(view, &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        QTRY_COMPARE(gate.Held(), 1);
        // The window answers while the walk is held; it says what it reads and shows no
        // half list.
        QVERIFY(view->IsScanning());
        QCOMPARE(view->Rows().size(), std::size_t(0));
        QCOMPARE(Status(), U("フォルダを読み込んでいます: ") + Q(m_src));
        // A newer folder, taken with Enter without the typing pause, stops the walk.
        Edit(1008)->setText(Q(other));
        QTest::keyClick(Edit(1008), Qt::Key_Return);
        QCOMPARE(m_app->frame()->WavFileDir(), other);
        QTRY_COMPARE(gate.Stopped(), 1);
        gate.Open();
        Settle();
        QCOMPARE(refreshed.count(), 1);  // the stopped walk puts nothing in
        QCOMPARE(view->SourceFolder(), other);
        QCOMPARE(view->Rows().size(), std::size_t(1));
        QCOMPARE(view->Rows()[0].name, std::string("o.wav"));
        QCOMPARE(Status(), U("Ready"));
        QCOMPARE(fs::current_path(), cwd);
    }

    void closingTheWindowStopsTheWalk() {
        Start();
        ScanGate gate(m_app->view());
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        QTRY_COMPARE(gate.Held(), 1);
        QVERIFY(m_app->frame()->close());
        m_app.reset();
        // Gone because the walk saw its stop, not because the wait for it gave up.
        QCOMPARE(gate.Stopped(), 1);
    }

    void foldersThatCannotBeUsedAreNamedInTheStatusBar() {
        // A tree with a folder below the longest path the system takes.
        const std::string tree = m_tmp->file("tree");
        fs::create_directories(tree);
        testutil::WriteWav(tree + "/t.wav");
        const std::string part(200, 'd');
        int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
        for (std::size_t length = tree.size(); length < PATH_MAX + 300; length += part.size() + 1) {
            QCOMPARE(mkdirat(fd, part.c_str(), 0755), 0);
            const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
        }
        close(fd);
        const std::string tooLong = m_tmp->file(std::string(PATH_MAX + 10, 'x'));
        m_store->store().WriteInt("Path", "subdir", 1);
        Start();

        const struct {
            const char* what;
            int id;
            std::string text;
            QStringList says;
            std::string listed;
        } cases[] = {
            {"source beyond the longest path",
             1008,
             tooLong,
             {U("使えません"), U("パスが長すぎます")},
             m_src},
            {"output beyond the longest path",
             1009,
             tooLong,
             {U("使えません"), U("パスが長すぎます")},
             m_src},
            {"a file as source",
             1008,
             m_src + "/a.wav",
             {U("フォルダではありません"), U("。") + Q(m_src) + U(" を表示しています")},
             m_src},
            {"a subfolder beyond the longest path",
             1008,
             tree,
             {U("を読めません"), Q(tree + "/" + part), U("パスが長すぎます")},
             tree},
            {"the kernel's /proc", 1008, "/proc", {U("仮想ファイルシステム")}, "/proc"},
            {"all well again", 1008, m_src, {U("Ready")}, m_src},
        };
        for (const auto& c : cases) {
            Edit(c.id)->setText(Q(c.text));
            QTest::keyClick(Edit(c.id), Qt::Key_Return);
            Settle();
            for (const QString& said : c.says)
                QVERIFY2(Status().contains(said), qPrintable(U(c.what) + U(": ") + Status()));
            QVERIFY2(m_app->view()->SourceFolder() == c.listed, c.what);
        }
        // Not taken: the window keeps using the folders it had.
        QCOMPARE(m_app->frame()->Mp3FileDir(), m_out);
        QCOMPARE(m_app->view()->OutputFolder(), m_out);
        testutil::Run("cd " + testutil::Sh(tree) + " && rm -rf " + part);
    }

    void startOnAFolderThatCannotBeUsedShowsTheListedOneInTheField() {
        const std::string gone = m_tmp->file("gone");
        m_store->store().WriteString("Path", "WavFileDir", gone);
        fs::current_path(m_src);
        Start();
        QCOMPARE(m_app->view()->SourceFolder(), m_src);
        QCOMPARE(Edit(1008)->text(), Q(m_src));
        QCOMPARE(Folder(1008), m_src);
        // The status bar still says why, and showing the folder rescanned nothing.
        QCOMPARE(Status(), U("フォルダ ") + Q(gone) + U(" を使えません (見つかりません)。") +
                               Q(m_src) + U(" を表示しています"));
    }

    void aListedFolderRemovedIsNamedOnceAtRefresh() {
        Start();
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));
        fs::remove_all(m_src);
        QTest::keyClick(m_app->frame(), Qt::Key_F5);
        Settle();
        // One sentence with the folder; no second one about a nameless folder.
        QCOMPARE(Status(), U("フォルダ ") + Q(m_src) + U(" を使えません (見つかりません)"));
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(0));
    }

    void oneRowLimitBoxARefreshAndNoneInsideAnother() {
        for (int i = 0; i < qar::MaxFileRows; ++i) {
            const std::string name = m_src + "/f" + std::to_string(i) + ".wav";
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            close(fd);
        }
        m_store->store().WriteString("Path", "Mp3FileDir", m_src);
        const QString tooMany = U("Too many wave files:\nStop reading.");
        MessageBoxes boxes;
        // At start the view lists the folder and then takes both edits' folders over.
        Start();
        QCOMPARE(boxes.texts, QStringList{tooMany});

        // A refresh asked for while the box is open waits until it is closed: meanwhile the
        // list shows the rows the box speaks of, and the refresh's own box comes after.
        bool asked = false;
        std::size_t rowsWhileOpen = 0;
        boxes.beforeAnswer = [&] {
            if (asked)
                return;
            asked = true;
            m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH);
            rowsWhileOpen = m_app->view()->Rows().size();
        };
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        Settle();
        QVERIFY(asked);
        QCOMPARE(rowsWhileOpen, std::size_t(qar::MaxFileRows));
        QCOMPARE(boxes.texts, (QStringList{tooMany, tooMany, tooMany}));
        QCOMPARE(boxes.mostOpenAtOnce, 1);
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(qar::MaxFileRows));
    }

    void commandsTakeAFolderStillBeingTyped_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("byLeaving");
        QTest::newRow("output, Encode at once") << 1009 << false;
        QTest::newRow("source, Encode at once") << 1008 << false;
        QTest::newRow("output, left the edit") << 1009 << true;
    }
    void commandsTakeAFolderStillBeingTyped() {
        QFETCH(int, id);
        QFETCH(bool, byLeaving);
        const std::string other = m_tmp->file("other");
        fs::create_directories(other);
        testutil::WriteWav(other + "/a.wav");
        Start();
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        MessageBoxes boxes;
        // Typed, the pause not yet over: no event is handled before the command comes.
        Edit(id)->setText(Q(other));
        if (byLeaving) {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(Edit(id), &out);
            QCOMPARE(Folder(id), other);
        }
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        // The command took the folder first: it is the window's and the view's, and the list
        // it rebuilds has no marks, so nothing goes into the folder the edit no longer shows.
        QCOMPARE(Folder(id), other);
        if (id == 1009)
            QCOMPARE(m_app->view()->OutputFolder(), other);
        QVERIFY(!IsEncodeWorkerRunning());
        QCOMPARE(boxes.texts, QStringList{U(qar::kNothingMarkedMessage)});
        Settle();
        QCOMPARE(m_app->view()->SourceFolder(), id == 1008 ? other : m_src);
        QVERIFY(!fs::exists(m_out + "/a.mp3"));
    }

private:
    static void ChangeDir(const std::string& dir) { QCOMPARE(chdir(dir.c_str()), 0); }

    void Start() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
    }
    QLineEdit* Edit(int id) { return MainControl<QLineEdit>(m_app->frame()->DirBar(), id); }
    QString Status() { return m_app->frame()->findChild<QLabel*>(QStringLiteral("ready"))->text(); }
    std::string Folder(int id) {
        return id == 1008 ? m_app->frame()->WavFileDir() : m_app->frame()->Mp3FileDir();
    }

    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::string m_src;
    std::string m_out;
};

QObject* MakeTestFolders() {
    return new TestFolders;
}

}  // namespace guitest

#include "test_folders.moc"
