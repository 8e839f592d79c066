// The ends of the program and what crosses threads: Exit and the close box both stop a
// running encoding (no cut-off MP3 left) and save what the run changed; the worker's end
// notice reaches the view; Help finds its page; no display means a clear message.
#include <filesystem>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include "app/qarapp.h"
#include "core/programfolder.h"
#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "frame/dirbar.h"
#include "guitests.h"
#include "guitestutil.h"
#include "heldencoder.h"
#include "res/ids.h"

namespace guitest {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts encoding wav into mp3 and returns once the encoder is writing its output and waits
// at held's gate, so the run is still going when the test ends the program.
bool StartLongEncoding(qar::CMainFrame* frame, const HeldEncoder& held, const std::string& wav,
                       const std::string& mp3) {
    ClearEncodeQueue();
    SetEncodeOptions(128, 0, 1, 0, 0, 0);
    AddEncodeJob(wav.c_str(), mp3.c_str());
    if (StartEncodeWorker(frame->MakeEncodeNotify()) != 0)
        return false;
    if (!QTest::qWaitFor([&] { return held.Waiting(); }, 20000))
        return false;
    // The output is being written under a temporary name beside the WAV.
    return Entries(fs::path(mp3).parent_path().string()).size() > 1 && IsEncodeWorkerRunning();
}

}  // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_src = m_tmp->file("src");
        fs::create_directories(m_src);
        m_store->store().WriteString("Path", "WavFileDir", m_src);
        m_store->store().WriteString("Path", "Mp3FileDir", m_src);
    }
    void cleanup() {
        LeaveTempFolders();
        if (IsEncodeWorkerRunning())
            StopEncodeWorker();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void endingStopsTheEncodingAndSavesTheRun_data() {
        QTest::addColumn<bool>("byExitCommand");
        QTest::newRow("Exit command") << true;
        QTest::newRow("close box") << false;
    }
    void endingStopsTheEncodingAndSavesTheRun() {
        QFETCH(bool, byExitCommand);
        const std::string enc = m_tmp->file("enc");
        fs::create_directories(enc);
        testutil::WavSpec spec;
        spec.frames = 44100L * 60;
        testutil::WriteWav(enc + "/long.wav", spec);
        fs::create_directories(m_tmp->file("next"));

        m_store->store().WriteString("Option", "cdbase", "disc");
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        qar::CMainFrame* frame = m_app->frame();
        // Things this run changes: a folder typed in, the subfolder switch, the priority
        // (as the status dialog would), the window's place.
        MainControl<QLineEdit>(frame->DirBar(), 1008)->setText(Q(m_tmp->file("next")));
        SettleTyping();
        frame->DirBar()->SubdirBox()->click();
        SetEncodePriority(2);
        frame->setGeometry(30, 40, 700, 420);

        HeldEncoder held(5);
        QVERIFY(StartLongEncoding(frame, held, enc + "/long.wav", enc + "/long.mp3"));
        if (byExitCommand)
            Find<QAction>(frame, qar::ID_APP_EXIT)->trigger();
        else
            QVERIFY(frame->close());
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(!frame->isVisible());
        // Nothing half-written is left: neither the MP3 nor its temporary file.
        QCOMPARE(Entries(enc), std::vector<std::string>{"long.wav"});

        m_app->Destroy();
        auto stored = m_store->Reopen();
        QCOMPARE(stored->ReadString("Path", "WavFileDir", ""), m_tmp->file("next"));
        QCOMPARE(stored->ReadString("Path", "Mp3FileDir", ""), m_src);
        QCOMPARE(stored->ReadString("Settings", "WindowPos", ""),
                 std::string("0:1:-1:-1:-1:-1:30:40:730:460"));
        QCOMPARE(stored->ReadInt("Path", "subdir", -1), 1);
        QCOMPARE(stored->ReadInt("Path", "samedir", -1), 1);
        QCOMPARE(stored->ReadInt("Option", "prior", -1), 2);
        QCOMPARE(stored->ReadString("Option", "cdbase", ""), std::string("disc"));
        // Closing never asks anything: no dialog is left waiting.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void unsavableSettingsAreNamedOnce_data() {
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::addColumn<bool>("optionsFirst");
        QTest::newRow("a folder where the file goes, options OK") << true << true;
        QTest::newRow("a file where its folder goes, closed at once") << false << false;
    }
    void unsavableSettingsAreNamedOnce() {
        // Neither can be written, not even by root. The program starts on the defaults,
        // says nothing until it saves, then names the file once: at the options' OK (not
        // again when the window closes), or when the window closes.
        QFETCH(bool, folderInItsPlace);
        QFETCH(bool, optionsFirst);
        std::string conf;
        if (folderInItsPlace) {
            conf = m_tmp->file("config/qar.conf");
            fs::create_directories(conf);
        } else {
            testutil::WriteFile(m_tmp->file("config"), "x");
            conf = m_tmp->file("config/qar.conf");
        }
        qar::QSettingsStore store(conf);
        MessageBoxes boxes;
        m_app = std::make_unique<StartedApp>(store);
        Settle();
        QCOMPARE(boxes.texts, QStringList());

        if (optionsFirst) {
            QTimer ok;
            ok.setInterval(10);
            QObject::connect(&ok, &QTimer::timeout, [] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (dialog && dialog->objectName() == qar::OptionsControlName(qar::IDD_OPTIONS))
                    Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDOK))->click();
            });
            ok.start();
            QVERIFY(m_app->frame()->RouteCommand(qar::ID_OPTIONS));
            ok.stop();
            QTRY_COMPARE(boxes.texts.size(), 1);
        }
        QVERIFY(m_app->frame()->close());
        m_app->Destroy();
        Settle();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(Q(conf)), qPrintable(boxes.texts[0]));
    }

    void openedWithAFileOrAFolder() {
        // As a file manager's "Open with qar" starts it: a WAV file lists its folder and ticks
        // that file, as a drop would; a folder is listed; options and their values are no paths.
        const std::string rec = m_tmp->file("rec");
        fs::create_directories(rec);
        // b's name is not UTF-8, as a file copied from an old disk may be: its bytes still
        // name it.
        const std::string b = rec + "/b\xff.wav";
        for (const std::string& n : {rec + "/a.wav", b, rec + "/c.wav"})
            testutil::WriteWav(n);
        QCOMPARE(qar::StartPathsFromArguments(
                     {"qar", "--lang", "ja", "-shownormal", b, "--", "-x.wav", "d.wav"}),
                 (std::vector<std::string>{b, qar::CurrentDirectory() + "/-x.wav",
                                           qar::CurrentDirectory() + "/d.wav"}));

        m_app = std::make_unique<StartedApp>(m_store->store(), qar::FrameOptions{},
                                             std::vector<std::string>{"qar", b});
        QSignalSpy marked(m_app->view(), &qar::CQarView::dropMarked);
        QVERIFY(marked.wait(10000));
        Settle();
        QCOMPARE(m_app->view()->SourceFolder(), rec);
        std::vector<int> marks;
        for (const qar::FileRow& row : m_app->view()->Rows())
            marks.push_back(row.mark);
        QCOMPARE(marks,
                 (std::vector<int>{qar::kMarkUnmarked, qar::kMarkMarked, qar::kMarkUnmarked}));
        m_app.reset();
        LeaveTempFolders();

        m_app = std::make_unique<StartedApp>(m_store->store(), qar::FrameOptions{},
                                             std::vector<std::string>{"qar", rec});
        QTRY_COMPARE(m_app->view()->SourceFolder(), rec);
        Settle();
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(3));
        QCOMPARE(MainControl<QLineEdit>(m_app->frame()->DirBar(), qar::ID_WAV_DIR_EDIT)->text(),
                 Q(rec));
    }

    void endNoticeFromTheWorkerReachesTheView() {
        testutil::WriteWav(m_src + "/take1.wav");
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        qar::CQarView* view = m_app->view();
        QCOMPARE(view->Rows().at(0).Text(qar::kColMp3Name), std::string("(none)"));

        qar::OpenEncodeStatusDlg(view);
        qar::CEncodeStatusDlg* dlg = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dlg && dlg->isVisible());
        QSignalSpy refreshed(view, &qar::CQarView::listRefreshed);
        ClearEncodeQueue();
        SetEncodeOptions(128, 0, 1, 0, 0, 0);
        AddEncodeJob((m_src + "/take1.wav").c_str(), (m_src + "/take1.mp3").c_str());
        QCOMPARE(StartEncodeWorker(m_app->frame()->MakeEncodeNotify()), 0);
        QVERIFY(refreshed.wait(20000));
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(!dlg->isVisible());
        QVERIFY(!dlg->IsPolling());
        QCOMPARE(view->Rows().at(0).Text(qar::kColMp3Name), std::string("take1.mp3"));
    }

    void noticeFromAnotherThreadIsHandledOnTheUiThread() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        testutil::WriteWav(m_src + "/late.wav");
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        qar::EncodeNotify notify = m_app->frame()->MakeEncodeNotify();
        const std::uint64_t run = CurrentEncodeRunId();
        std::thread worker([notify, run] { notify(run); });
        worker.join();
        QCOMPARE(refreshed.count(), 0);  // posted, not called on the worker
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(m_app->view()->Rows().size(), std::size_t(1));

        // A notice after the window is gone is dropped without harm.
        m_app->Destroy();
        std::thread late([notify, run] { notify(run); });
        late.join();
        Settle();
    }

    void helpOpensThePage_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("opened");  // relative to the temporary folder; "" none
        QTest::newRow("beside the program") << true << true << U("bin/help/index.htm");
        QTest::newRow("installed") << false << true << U("share/qar/help/index.htm");
        QTest::newRow("missing") << false << false << QString();
    }
    void helpOpensThePage() {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, opened);
        const std::string bin = m_tmp->file("bin");
        fs::create_directories(bin);
        if (beside) {
            fs::create_directories(bin + "/help");
            testutil::WriteFile(bin + "/help/index.htm", "<html></html>");
        }
        if (installed) {
            fs::create_directories(m_tmp->file("share/qar/help"));
            testutil::WriteFile(m_tmp->file("share/qar/help/index.htm"), "<html></html>");
        }
        OpenedUrls urls;
        m_app =
            std::make_unique<StartedApp>(m_store->store(), qar::FrameOptions{urls.Opener(), bin});
        Settle();
        Find<QAction>(m_app->frame(), qar::ID_HELP_SHOW)->trigger();
        if (opened.isEmpty()) {
            QVERIFY(urls.urls.empty());
        } else {
            QCOMPARE(urls.urls.size(), std::size_t(1));
            QCOMPARE(urls.urls[0],
                     QUrl::fromLocalFile(Q(m_tmp->path().string()) + U("/") + opened));
        }
    }

    void helpIsBesideTheBuiltProgram() {
        // The build copies the pages next to qar, where the Help command looks first.
        const fs::path page = fs::path(QAR_PROGRAM).parent_path() / "help" / "index.htm";
        QVERIFY2(fs::is_regular_file(page), page.c_str());
        const std::string html = testutil::ReadFile(page.string());
        QVERIFY(html.find("qar-cli") != std::string::npos);
    }

    void noDisplayPointsToTheCommandLine() {
        QProcess qar;
        QProcessEnvironment env;
        env.insert(U("PATH"), U("/usr/bin:/bin"));
        env.insert(U("HOME"), Q(m_tmp->path().string()));
        qar.setProcessEnvironment(env);
        qar.start(U(QAR_PROGRAM), {});
        QVERIFY(qar.waitForFinished(10000));
        QCOMPARE(qar.exitStatus(), QProcess::NormalExit);
        QVERIFY(qar.exitCode() != 0);
        const QString err = QString::fromUtf8(qar.readAllStandardError());
        QVERIFY2(err.contains(U("qar-cli --help")), qPrintable(err));
        QVERIFY(!fs::exists(m_tmp->file(".config/lomu-dar")));
    }

private:
    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::string m_src;
};

QObject* MakeTestLifecycle() {
    return new TestLifecycle;
}

}  // namespace guitest

#include "test_lifecycle.moc"
