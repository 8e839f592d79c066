// The window's Encode with two files in flight at once: what the status dialog shows, the
// abort, the priority radios, and the bytes of every MP3. The runs are held at the encoder's
// blocks, never timed.
#include <sched.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "engine/threadpriority.h"
#include "guitests.h"
#include "guitestutil.h"
#include "heldencoder.h"
#include "res/controlnames.h"
#include "res/ids.h"
#include "settings/settingskeys.h"
#include "widgets/elidedlabel.h"

namespace guitest {

namespace fs = std::filesystem;

namespace {

testutil::WavSpec Seconds(double seconds) {
    testutil::WavSpec spec;
    spec.frames = static_cast<long>(spec.sampleRate * seconds);
    return spec;
}

}  // namespace

class TestFilesAtOnce : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_src = m_tmp->file("src");
        fs::create_directories(m_src);
        // Where qar-cli looks for it, given XDG_CONFIG_HOME.
        m_config = m_tmp->file("config");
        fs::create_directories(m_config + "/lomu-dar");
        m_store = std::make_unique<qar::QSettingsStore>(m_config + "/lomu-dar/qar.conf");
        m_store->WriteString(qar::kSectionPath, qar::kKeyWavFileDir, m_src);
        m_store->WriteString(qar::kSectionPath, qar::kKeyMp3FileDir, m_src);
        m_store->WriteInt(qar::kSectionPath, qar::kKeySamedir, 1);
        m_store->WriteInt(qar::kSectionOption, qar::kKeyPrior, 0);
        // Two files in flight whatever the machine has.
        SetEncodeFilesAtOnce(2);
    }
    void cleanup() {
        if (IsEncodeWorkerRunning())
            StopEncodeWorker();
        qar::CloseEncodeStatusDlg();
        SetEncodeFilesAtOnce(0);
        LeaveTempFolders();
        m_refreshed.reset();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void abortWithTwoInFlightKeepsBothOldMp3s() {
        for (const char* name : {"a", "b", "c"})
            testutil::WriteWav(m_src + "/" + name + ".wav", Seconds(2));
        testutil::WriteFile(m_src + "/a.mp3", "older a");
        testutil::WriteFile(m_src + "/b.mp3", "older b");
        HeldEncoder held;
        StartAndEncodeAll();
        QTRY_COMPARE_WITH_TIMEOUT(held.WaitingFiles().size(), std::size_t(2), 30000);
        QVERIFY(held.WaitingFiles().count(m_src + "/a.wav") == 1);
        QVERIFY(held.WaitingFiles().count(m_src + "/b.wav") == 1);

        qar::CEncodeStatusDlg::Registered()->accept();  // the abort button
        QTRY_COMPARE_WITH_TIMEOUT(m_refreshed->count(), 1, 30000);
        QVERIFY(!IsEncodeWorkerRunning());
        // Both files cut off keep their old MP3s; no temporary file is left; c never began.
        QCOMPARE(testutil::ReadFile(m_src + "/a.mp3"), std::string("older a"));
        QCOMPARE(testutil::ReadFile(m_src + "/b.mp3"), std::string("older b"));
        QCOMPARE(testutil::Entries(m_src),
                 (std::vector<std::string>{"a.mp3", "a.wav", "b.mp3", "b.wav", "c.wav"}));
    }

    void priorityChangeReachesEveryWorker() {
        for (const char* name : {"a", "b"})
            testutil::WriteWav(m_src + "/" + name + ".wav", Seconds(10));
        const int base = qar::CurrentThreadNice();
        HeldEncoder held;
        StartAndEncodeAll();
        QTRY_COMPARE_WITH_TIMEOUT(held.WaitingFiles().size(), std::size_t(2), 30000);
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        const std::map<std::string, int> first = held.WaitingFiles();
        for (const auto& [file, tid] : first)
            QCOMPARE(getpriority(PRIO_PROCESS, id_t(tid)), base);

        // Lowering reaches both held workers where they are.
        Find<QAbstractButton>(dialog, qar::StatusControlName(qar::IDC_PRIORITY_LOWEST))->click();
        const int lowest = qar::PriorityForIndex(2, base).nice;
        QVERIFY(lowest != base);
        for (const auto& [file, tid] : first)
            QCOMPARE(getpriority(PRIO_PROCESS, id_t(tid)), lowest);

        // Raising moves each file to a fresh thread at its next block; both get there.
        Find<QAbstractButton>(dialog, qar::StatusControlName(qar::IDC_PRIORITY_NORMAL))->click();
        for (const auto& [file, tid] : first)
            held.ReleaseBlock(file);
        const auto movedOn = [&] {
            const std::map<std::string, int> now = held.WaitingFiles();
            if (now.size() != 2)
                return false;
            for (const auto& [file, tid] : now) {
                if (first.at(file) == tid)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(movedOn(), 30000);
        for (const auto& [file, tid] : held.WaitingFiles()) {
            QCOMPARE(getpriority(PRIO_PROCESS, id_t(tid)), base);
            QCOMPARE(sched_getscheduler(tid), SCHED_OTHER);
        }
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!IsEncodeWorkerRunning(), 60000);
    }

    void countsAndShownFileFollowListOrder() {
        for (const char* name : {"a", "b", "c"})
            testutil::WriteWav(m_src + "/" + name + ".wav", Seconds(2));
        HeldEncoder held;
        StartAndEncodeAll();
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        auto label = [&](int id) {
            return dialog->findChild<qar::ElidedLabel*>(qar::StatusControlName(id))->text();
        };
        const auto title = [](const char* counts) { return U("エンコード状況 ") + U(counts); };
        QTRY_COMPARE_WITH_TIMEOUT(held.WaitingFiles().size(), std::size_t(2), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->windowTitle(), title("(1/3)"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(label(qar::IDC_STATUS_WAV), Q(m_src + "/a.wav"), 20000);

        // b, the later file, ends first: one file is finished, a still shown.
        held.ReleaseFile(m_src + "/b.wav");
        QTRY_VERIFY_WITH_TIMEOUT(held.WaitingFiles().count(m_src + "/c.wav") == 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->windowTitle(), title("(2/3)"), 20000);
        QCOMPARE(label(qar::IDC_STATUS_WAV), Q(m_src + "/a.wav"));
        QCOMPARE(label(qar::IDC_STATUS_MP3), Q(m_src + "/a.mp3"));

        // a ends: c, the earliest still encoded, is shown, with its own paths.
        held.ReleaseFile(m_src + "/a.wav");
        QTRY_COMPARE_WITH_TIMEOUT(label(qar::IDC_STATUS_WAV), Q(m_src + "/c.wav"), 30000);
        QCOMPARE(label(qar::IDC_STATUS_MP3), Q(m_src + "/c.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->windowTitle(), title("(3/3)"), 20000);
        QVERIFY(IsEncodeWorkerRunning());
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!IsEncodeWorkerRunning(), 60000);
    }

    void everyFileHasTheBytesOfOneThread() {
        if (!testutil::HaveProgram("sox"))
            QSKIP("sox is not installed");
        // Two long recordings, cut into chunks, around a short one: the first begins while
        // more files wait than there are lanes (one thread), the last has both cores.
        const std::map<std::string, int> seconds{{"a", 70}, {"b", 2}, {"c", 70}};
        for (const auto& [name, length] : seconds) {
            QCOMPARE(testutil::Run("sox -q -n -r 44100 -c 2 -b 16 " +
                                   testutil::Sh(m_src + "/" + name + ".wav") + " synth " +
                                   std::to_string(length) +
                                   " pinknoise synth sine mix 220 sine mix 277 vol 0.4")
                         .status,
                     0);
        }
        m_store->WriteInt(qar::kSectionOption, qar::kKeyQuickmode, 2);
        StartAndEncodeAll();
        QTRY_VERIFY_WITH_TIMEOUT(m_refreshed->count() >= 1 && !IsEncodeWorkerRunning(), 120000);
        m_refreshed.reset();
        m_app.reset();
        m_store.reset();  // written out before qar-cli reads it
        const std::string cliOut = m_tmp->file("cli");
        QCOMPARE(testutil::Run("XDG_CONFIG_HOME=" + testutil::Sh(m_config) + " " +
                               testutil::Sh(QAR_CLI) + " -q --all -j 1 --threads 1 -o " +
                               testutil::Sh(cliOut) + " " + testutil::Sh(m_src))
                     .status,
                 0);
        const auto sha = [](const std::string& path) {
            return testutil::Run("sha256sum < " + testutil::Sh(path)).out;
        };
        for (const auto& [name, length] : seconds) {
            const std::string mp3 = name + ".mp3";
            QVERIFY2(fs::exists(m_src + "/" + mp3), mp3.c_str());
            QCOMPARE(sha(m_src + "/" + mp3), sha(cliOut + "/" + mp3));
        }
    }

private:
    // Starts the window on the store, marks every file and presses Encode.
    void StartAndEncodeAll() {
        qar::FrameOptions options;
        options.openUrl = [](const QUrl&) { return true; };
        m_app = std::make_unique<StartedApp>(*m_store, options);
        Settle();
        m_refreshed = std::make_unique<QSignalSpy>(m_app->view(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QVERIFY(qar::CEncodeStatusDlg::Registered());
    }

    std::unique_ptr<testutil::TempDir> m_tmp;
    std::string m_src;
    std::string m_config;
    std::unique_ptr<qar::QSettingsStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::unique_ptr<QSignalSpy> m_refreshed;  // the list's rebuild at the end of the run
};

QObject* MakeTestFilesAtOnce() {
    return new TestFilesAtOnce;
}

}  // namespace guitest

#include "test_filesatonce.moc"
