// The window's Encode writes the same MP3 as qar-cli on one thread: a file long enough to be
// cut into chunks, encoded by the window on every core, has the bytes of qar-cli's
// `--threads 1` under the same stored options.
#include <filesystem>
#include <memory>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "guitests.h"
#include "guitestutil.h"
#include "res/ids.h"
#include "settings/settingskeys.h"

namespace guitest {

namespace fs = std::filesystem;

class TestSameBytes : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        if (IsEncodeWorkerRunning())
            StopEncodeWorker();
        qar::CloseEncodeStatusDlg();
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
    }

    void windowEncodesTheBytesOfOneThread() {
        if (!testutil::HaveProgram("sox"))
            QSKIP("sox is not installed");
        testutil::TempDir tmp;
        const std::string src = tmp.file("src");
        const std::string out = tmp.file("out");
        fs::create_directories(src);
        fs::create_directories(out);
        // Two minutes, three chunks, of pink noise under a chord.
        const std::string wav = src + "/long.wav";
        QCOMPARE(testutil::Run("sox -q -n -r 44100 -c 2 -b 16 " + testutil::Sh(wav) +
                               " synth 120 pinknoise synth sine mix 220 sine mix 277 vol 0.4")
                     .status,
                 0);
        // The store where qar-cli looks for it, given XDG_CONFIG_HOME.
        const std::string config = tmp.file("config");
        fs::create_directories(config + "/lomu-dar");
        m_store = std::make_unique<qar::QSettingsStore>(config + "/lomu-dar/qar.conf");
        m_store->WriteInt(qar::kSectionOption, qar::kKeyQuickmode, 2);
        m_store->WriteInt(qar::kSectionOption, qar::kKeyVbr, 0);
        m_store->WriteString(qar::kSectionPath, qar::kKeyWavFileDir, src);
        m_store->WriteString(qar::kSectionPath, qar::kKeyMp3FileDir, out);
        m_store->WriteInt(qar::kSectionPath, qar::kKeySamedir, 0);
        qar::FrameOptions options;
        options.openUrl = [](const QUrl&) { return true; };
        m_app = std::make_unique<StartedApp>(*m_store, options);
        Settle();
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1 && !IsEncodeWorkerRunning(), 120000);
        m_app.reset();
        m_store.reset();  // written out before qar-cli reads it
        const std::string windowMp3 = out + "/long.mp3";
        QVERIFY(fs::exists(windowMp3));
        const testutil::RunResult cli =
            testutil::Run("XDG_CONFIG_HOME=" + testutil::Sh(config) + " " + testutil::Sh(QAR_CLI) +
                          " -q --all -j 1 --threads 1 -o " + testutil::Sh(tmp.file("cli")) + " " +
                          testutil::Sh(src));
        QCOMPARE(cli.status, 0);
        const auto sha = [](const std::string& path) {
            return testutil::Run("sha256sum < " + testutil::Sh(path)).out;
        };
        QCOMPARE(sha(windowMp3), sha(tmp.file("cli") + "/long.mp3"));
    }

private:
    std::unique_ptr<qar::QSettingsStore> m_store;
    std::unique_ptr<StartedApp> m_app;
};

QObject* MakeTestSameBytes() {
    return new TestSameBytes;
}

}  // namespace guitest

#include "test_samebytes.moc"
