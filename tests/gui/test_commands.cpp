// The list's commands in the running window: marking by mouse, space and menu, the automatic
// marking, the character keys, Encode from start to end with the real library, playlists and
// playback, the folder browsers and drops.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

#include "command/commandevent.h"
#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "fatmount.h"
#include "frame/dirbar.h"
#include "guitests.h"
#include "guitestutil.h"
#include "heldencoder.h"
#include "res/ids.h"
#include "view/filelistmodel.h"
#include "widgets/elidedlabel.h"

namespace guitest {

namespace fs = std::filesystem;
using qar::kMarkMarked;
using qar::kMarkUnmarked;

namespace {

void SetMtime(const std::string& path, time_t when) {
    utimbuf times{when, when};
    ::utime(path.c_str(), &times);
}

testutil::WavSpec Spec(int rate, int bits, double seconds) {
    testutil::WavSpec spec;
    spec.sampleRate = rate;
    spec.bits = bits;
    spec.frames = static_cast<long>(rate * seconds);
    return spec;
}

// The samples mpg123 decodes from an MP3 (per channel), or -1.
long DecodedFrames(const std::string& mp3) {
    const testutil::RunResult r = testutil::Run("mpg123 -q -s " + testutil::Sh(mp3) + " | wc -c");
    if (r.status != 0)
        return -1;
    return std::stol(r.out) / 4;  // 16-bit stereo
}

}  // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_src = m_tmp->file("src");
        m_out = m_tmp->file("out");
        fs::create_directories(m_src);
        fs::create_directories(m_out);
        m_store->store().WriteString("Path", "WavFileDir", m_src);
        m_store->store().WriteString("Path", "Mp3FileDir", m_out);
        m_store->store().WriteInt("Path", "samedir", 1);
        qar::g_currentRow = -1;
    }
    void cleanup() {
        SetEncoderFactory({});
        if (IsEncodeWorkerRunning())
            StopEncodeWorker();
        qar::CloseEncodeStatusDlg();
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void mouseToggles() {
        Wavs({"a.wav", "b.wav"});
        Start();
        // On the check box, and anywhere else on the row.
        Press(1, 6);
        QCOMPARE(Marks(), (std::vector<int>{kMarkUnmarked, kMarkMarked}));
        Press(0, 120);
        QCOMPARE(Marks(), (std::vector<int>{kMarkMarked, kMarkMarked}));
        Press(1, 300);
        QCOMPARE(Marks(), (std::vector<int>{kMarkMarked, kMarkUnmarked}));
        // Below the last row: no row, no change.
        const QRect last = View()->visualRect(View()->model()->index(1, 0));
        QTest::mousePress(View()->viewport(), Qt::LeftButton, {}, QPoint(40, last.bottom() + 30));
        QTest::mouseRelease(View()->viewport(), Qt::LeftButton, {}, QPoint(40, last.bottom() + 30));
        QCOMPARE(Marks(), (std::vector<int>{kMarkMarked, kMarkUnmarked}));
        // The right button marks nothing.
        QTest::mouseClick(View()->viewport(), Qt::RightButton, {}, RowPoint(1, 120));
        QCOMPARE(Marks(), (std::vector<int>{kMarkMarked, kMarkUnmarked}));
    }

    void spaceTogglesAndMovesDown() {
        Wavs({"a.wav", "b.wav", "c.wav"});
        Start();
        QTest::keyClick(View(), Qt::Key_Space);  // no row drawn highlighted yet: nothing
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1}));
        Press(1, 120);  // marks b and makes it the current row
        QCOMPARE(Marks(), (std::vector<int>{1, 2, 1}));
        View()->viewport()->repaint();
        QCOMPARE(qar::g_currentRow, 1);
        QTest::keyClick(View(), Qt::Key_Space);  // b back to unmarked, on to c
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1}));
        QCOMPARE(View()->currentIndex().row(), 2);
        QTest::keyClick(View(), Qt::Key_Space);  // c marked; the last row stays current
        QTest::keyClick(View(), Qt::Key_Space);
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1}));
        View()->viewport()->repaint();
        QCOMPARE(qar::g_currentRow, 2);
        QCOMPARE(View()->currentIndex().row(), 2);
        // After a refresh the recorded row still counts, while it exists.
        Refresh();
        QTest::keyClick(View(), Qt::Key_Space);
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 2}));
        // Keys faster than the window draws: space right after Home marks the row Home went
        // to, then space after space the next one, with no event handled in between.
        QTest::keyClick(View(), Qt::Key_Home);
        QTest::keyClick(View(), Qt::Key_Space);
        QTest::keyClick(View(), Qt::Key_Space);
        QCOMPARE(Marks(), (std::vector<int>{2, 2, 2}));
    }

    void spaceActsOnTheRowWithTheFocusFrame() {
        // As the user meets the list at start: it has the focus, its focus frame and a
        // screen reader's focus are on the first row, and no row is selected yet.
        Wavs({"a.wav", "b.wav", "c.wav"});
        Start();
        m_app->frame()->show();
        QVERIFY(QTest::qWaitForWindowActive(m_app->frame()));
        Edit(qar::ID_WAV_DIR_EDIT)->setFocus();
        View()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(View()->hasFocus());
        QCOMPARE(View()->currentIndex().row(), 0);
        QVERIFY(!View()->selectionModel()->hasSelection());
        QTest::keyClick(View(), Qt::Key_Space);
        QCOMPARE(Marks(), (std::vector<int>{2, 1, 1}));
        QCOMPARE(View()->currentIndex().row(), 1);
        QTest::keyClick(View(), Qt::Key_Space);
        QCOMPARE(Marks(), (std::vector<int>{2, 2, 1}));
    }

    void selectAllClearAndRefreshLeaveTheSelection() {
        Wavs({"a.wav", "b.wav"});
        Start();
        View()->setCurrentIndex(View()->model()->index(0, 0));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QCOMPARE(Marks(), (std::vector<int>{2, 2}));
        QCOMPARE(View()->selectionModel()->selectedRows().size(), 1);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_CLEAR));
        QCOMPARE(Marks(), (std::vector<int>{1, 1}));
        QCOMPARE(View()->selectionModel()->selectedRows().size(), 1);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        // F5 (the menu's shortcut) rebuilds the list: every mark is gone.
        QTest::keyClick(m_app->frame(), Qt::Key_F5);
        Settle();
        QCOMPARE(Marks(), (std::vector<int>{1, 1}));
        // All stay enabled while nothing runs, like Refresh during a run.
        for (int id : {qar::ID_EDIT_SELECT_ALL, qar::ID_EDIT_CLEAR, qar::ID_VIEW_REFRESH})
            QVERIFY(Find<QAction>(m_app->frame(), id)->isEnabled());
    }

    void automaticMarking() {
        // new.wav: no MP3; done.wav: MP3 newer; stale.wav: MP3 older; same.wav: equal times;
        // low.wav: 22 kHz, cannot be encoded, keeps the mark it had.
        Wavs({"done.wav", "new.wav", "same.wav", "stale.wav"});
        testutil::WriteWav(m_src + "/low.wav", Spec(22050, 16, 0.2));
        const time_t t = 1'700'000'000;
        for (const char* n : {"done", "new", "same", "stale", "low"})
            SetMtime(m_src + "/" + n + ".wav", t);
        for (const auto& [n, dt] : {std::pair{"done", 10}, {"same", 0}, {"stale", -10}}) {
            testutil::WriteFile(m_src + "/" + n + ".mp3", "x");
            SetMtime(m_src + "/" + n + ".mp3", t + dt);
        }
        Start();
        QCOMPARE(Names(), (QStringList{U("done.wav"), U("low.wav"), U("new.wav"), U("same.wav"),
                                       U("stale.wav")}));
        View()->Model()->SetMark(0, kMarkMarked);  // done.wav: will be unmarked
        View()->Model()->SetMark(1, kMarkMarked);  // low.wav: stays marked
        // 1007 has no menu item: it arrives as a posted command.
        qar::PostCommand(m_app->frame(), qar::ID_AUTO_MARK);
        Settle();
        QCOMPARE(Marks(), (std::vector<int>{1, 2, 2, 2, 2}));
    }

    void characterKeys() {
        Wavs({"a.wav", "b.wav", "bravo.wav"});
        OpenedUrls opened;
        Start(opened);
        Press(1, 120);
        Press(1, 120);  // current row b, unmarked again
        View()->viewport()->repaint();
        // Characters: Shift and Caps Lock tell "m" from "M".
        const struct {
            char key;
            std::string opens;  // "" for the playlist
        } keys[] = {
            {'p', m_src + "/b.mp3"},
            {'P', m_src + "/b.mp3"},
            {'w', m_src + "/b.wav"},
            {'W', m_src + "/b.wav"},
            {'m', ""},
            {'M', ""},
        };
        testutil::WriteFile(m_src + "/b.mp3", "x");
        for (const auto& k : keys) {
            opened.urls.clear();
            QTest::keyClick(View(), k.key);
            QCOMPARE(int(opened.urls.size()), 1);
            const std::string path = QFile::encodeName(opened.urls[0].toLocalFile()).toStdString();
            if (!k.opens.empty()) {
                QCOMPARE(path, k.opens);
                continue;
            }
            // m: one MP3 line a row; M: each row's WAV, then its MP3.
            QVERIFY(path.size() > 8 && path.substr(path.size() - 8) == "/qar.m3u");
            const std::string a = m_src + "/a", b = m_src + "/b", c = m_src + "/bravo";
            const std::string expected = k.key == 'm'
                                             ? a + ".mp3\r\n" + b + ".mp3\r\n" + c + ".mp3\r\n"
                                             : a + ".wav\r\n" + a + ".mp3\r\n" + b + ".wav\r\n" +
                                                   b + ".mp3\r\n" + c + ".wav\r\n" + c + ".mp3\r\n";
            QCOMPARE(testutil::ReadFile(path), expected);
        }
        // Other characters are the list's type-ahead, and mark nothing.
        opened.urls.clear();
        QTest::keyClicks(View(), QStringLiteral("bra"));
        QCOMPARE(View()->currentIndex().row(), 2);
        QVERIFY(opened.urls.empty());
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1}));
    }

    void playbackTellsWhatIsWrong() {
        Wavs({"a.wav"});
        OpenedUrls opened;
        Start(opened);
        MessageBoxes boxes;
        QTest::keyClick(View(), Qt::Key_P);  // no current row yet: nothing at all
        QVERIFY(opened.urls.empty() && boxes.texts.isEmpty());
        Press(0, 120);
        View()->viewport()->repaint();
        QTest::keyClick(View(), Qt::Key_P);  // not encoded yet
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].contains(Q(m_src + "/a.mp3")));
        QVERIFY(opened.urls.empty());
        opened.haveApplication = false;  // a desktop with no player for WAV files
        QTest::keyClick(View(), Qt::Key_W);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts[1].contains(Q(m_src + "/a.wav")));
        QCOMPARE(int(opened.urls.size()), 1);
    }

    void playbackOfANameThatIsNotUtf8() {
        // The address carries the name's own bytes, as the playlist does, so the player gets
        // the file whose existence was checked.
        const std::string base = m_src + "/bad\xff\xfeutf";
        testutil::WriteWav(base + ".wav", Spec(44100, 16, 0.1));
        testutil::WriteFile(base + ".mp3", "x");
        OpenedUrls opened;
        Start(opened);
        MessageBoxes boxes;
        Press(0, 120);
        View()->viewport()->repaint();
        for (const char* ext : {"mp3", "wav"}) {
            opened.urls.clear();
            QTest::keyClick(View(), ext[0] == 'm' ? 'p' : 'w');
            QCOMPARE(int(opened.urls.size()), 1);
            QCOMPARE(
                opened.urls[0].toEncoded(),
                QByteArray("file://") + QByteArray::fromStdString(m_src) + "/bad%FF%FEutf." + ext);
        }
        QVERIFY(boxes.texts.isEmpty());
    }

    void emptyListPlaylist() {
        OpenedUrls opened;
        Start(opened);
        MessageBoxes boxes;
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_PLAYLIST));
        QCOMPARE(boxes.texts, QStringList{U("no mp3 file")});
        QVERIFY(opened.urls.empty());
    }

    void encodeFromStartToEnd() {
        if (!testutil::HaveProgram("mpg123"))
            QSKIP("mpg123 is not installed");
        // Three files, the second at 22.05 kHz; MP3 files into the output folder.
        m_store->store().WriteInt("Path", "samedir", 0);
        testutil::WriteWav(m_src + "/one.wav", Spec(44100, 16, 1.5));
        testutil::WriteWav(m_src + "/two.wav", Spec(22050, 16, 1.0));
        testutil::WriteWav(m_src + "/three.wav", Spec(48000, 16, 0.7));
        Start();
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        MainControl<QPushButton>(m_app->frame(), qar::ID_ENCODE)->click();
        QCOMPARE(boxes.texts,
                 QStringList{U("Wave file samping rate supports only 44, 48, 32Kbps\n") +
                             Q(m_src + "/two.wav")});
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 60000);
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(qar::CEncodeStatusDlg::Registered() == nullptr ||
                !qar::CEncodeStatusDlg::Registered()->isVisible());
        QCOMPARE(DecodedFrames(m_out + "/one.mp3"), 66150L);
        QCOMPARE(DecodedFrames(m_out + "/three.mp3"), 33600L);
        QVERIFY(!fs::exists(m_out + "/two.mp3"));
        // The list is rebuilt: unmarked. The MP3 columns show files beside the WAV files,
        // so here, with MP3 files elsewhere, they stay "(none)".
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1}));

        // The same into the source folder: the rebuilt list shows each MP3's name, size and date.
        QVERIFY(MainControl<QCheckBox>(m_app->frame(), qar::IDC_SAMEDIR)->isEnabled());
        MainControl<QCheckBox>(m_app->frame(), qar::IDC_SAMEDIR)->click();
        Settle();
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 3 && !IsEncodeWorkerRunning(), 60000);
        Settle();
        const std::vector<qar::FileRow>& rows = View()->Rows();
        QCOMPARE(rows[0].name, std::string("one.wav"));
        QCOMPARE(rows[0].Text(qar::kColMp3Name), std::string("one.mp3"));
        QCOMPARE(rows[2].Text(qar::kColMp3Name), std::string("(none)"));  // the 22 kHz file
        struct stat st {};
        QVERIFY(::stat((m_src + "/three.mp3").c_str(), &st) == 0);
        QCOMPARE(rows[1].Text(qar::kColMp3Size), std::to_string(st.st_size / 1024) + "K");
        QVERIFY(!rows[1].Text(qar::kColMp3Date).empty());
        QCOMPARE(DecodedFrames(m_src + "/one.mp3"), 66150L);
        QCOMPARE(boxes.texts.size(), 2);  // the 22 kHz file again, nothing else
    }

    void anyInputListsAndEncodesEveryRecording() {
        // With input any stored: a 24-bit 96 kHz FLAC and a float WAV are listed with their
        // real format, and Encode makes their MP3 files through the usual status dialog.
        if (!testutil::HaveProgram("sox") || !testutil::HaveProgram("mpg123"))
            QSKIP("sox and mpg123 make and judge the files");
        m_store->store().WriteInt("Option", "input", 1);
        for (const auto& [name, options] :
             {std::pair<const char*, const char*>{"field.flac", "-r 96000 -c 2 -n -b 24"},
              {"float.wav", "-r 44100 -c 2 -n -b 32 -e floating-point"}}) {
            QCOMPARE(testutil::Run(std::string("sox ") + options + " " +
                                   testutil::Sh(m_src + "/" + name) + " synth 0.5 sine 440 vol 0.5")
                         .status,
                     0);
        }
        Start();
        const std::vector<qar::FileRow>& rows = View()->Rows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].name, std::string("field.flac"));
        QCOMPARE(rows[0].Text(qar::kColInfo), std::string("96K 24bit stereo"));
        QCOMPARE(rows[1].Text(qar::kColInfo), std::string("44K 32bit float stereo"));

        MessageBoxes boxes;
        HeldEncoder held;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dialog && dialog->isVisible());
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1 && !IsEncodeWorkerRunning(), 60000);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(DecodedFrames(m_src + "/field.mp3"), 24000L);  // 0.5 s at 48 kHz
        QCOMPARE(DecodedFrames(m_src + "/float.mp3"), 22050L);
        Settle();
        QCOMPARE(View()->Rows()[0].Text(qar::kColMp3Name), std::string("field.mp3"));
    }

    void failedFilesAreNamedAtTheEnd() {
        // The output folder lies below a regular file, so no MP3 can be made: the run must
        // not end as if all went well.
        testutil::WriteFile(m_tmp->file("blocker"), "x");
        m_store->store().WriteInt("Path", "samedir", 0);
        m_store->store().WriteString("Path", "Mp3FileDir", m_tmp->file("blocker") + "/out");
        Wavs({"a.wav", "b.wav"});
        Start();
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(Q(m_src + "/a.wav")) &&
                     boxes.texts[0].contains(Q(m_src + "/b.wav")),
                 qPrintable(boxes.texts[0]));
        // In the window's language, the folder and the reason, not the library's English.
        const QString folder = Q(m_tmp->file("blocker") + "/out");
        QVERIFY2(
            boxes.texts[0].count(U("出力ディレクトリ ") + folder + U(" を作成できないか")) == 2 &&
                boxes.texts[0].contains(U("パスの途中にディレクトリでないファイルがあります")) &&
                !boxes.texts[0].contains(U("Not a directory")),
            qPrintable(boxes.texts[0]));
    }

    void wavReplacedWhileEncodedIsNamedAndKeepsTheOldMp3() {
        // The run is held after its first block while another recording takes the WAV file's
        // name: no MP3 takes the old one's place, and the end-of-run message names the file.
        testutil::WriteWav(m_src + "/a.wav", Spec(44100, 16, 1));
        testutil::WriteFile(m_src + "/a.mp3", "an older mp3");
        Start();
        MessageBoxes boxes;
        HeldEncoder held(1);
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(held.Waiting(), 30000);
        testutil::WavSpec other = Spec(44100, 16, 1);
        other.freq = 1000;
        testutil::WriteWav(m_tmp->file("new.wav"), other);
        QCOMPARE(std::rename(m_tmp->file("new.wav").c_str(), (m_src + "/a.wav").c_str()), 0);
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1 && !IsEncodeWorkerRunning(), 60000);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(
            boxes.texts[0].contains(
                U("%1: "
                  "エンコード中にWAVファイルが変更されたため、MP3ファイルを書き込みませんでした")
                    .arg(Q(m_src + "/a.wav"))),
            qPrintable(boxes.texts[0]));
        QCOMPARE(testutil::ReadFile(m_src + "/a.mp3"), std::string("an older mp3"));
    }

    void notesOfOddRecordingsAreToldAtTheEnd() {
        if (!testutil::HaveProgram("mpg123"))
            QSKIP("mpg123 is not installed");
        // With input any and 192 kbps stored: a float WAV with samples that are not numbers
        // and a 22.05 kHz voice memo are encoded, and the end of the run says what became of
        // them, each once.
        m_store->store().WriteInt("Option", "input", 1);
        m_store->store().WriteInt("Option", "bitrate", 192);
        std::string data;
        for (int i = 0; i < 4410; ++i) {
            const float v = i == 100 ? std::nanf("") : 0.25F;
            for (int c = 0; c < 2; ++c)
                data.append(reinterpret_cast<const char*>(&v), 4);
        }
        std::string wav = testutil::PcmWav(44100, 2, 32, data);
        wav[20] = 3;  // IEEE float
        testutil::WriteFile(m_src + "/float.wav", wav);
        testutil::WavSpec memo = Spec(22050, 16, 0.2);
        memo.channels = 1;
        testutil::WriteWav(m_src + "/memo.wav", memo);
        Start();
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1 && !IsEncodeWorkerRunning(), 60000);
        QTRY_COMPARE(boxes.texts.size(), 1);
        const QString& text = boxes.texts[0];
        QVERIFY2(text.contains(
                     Q(m_src + "/float.wav") +
                     U(": 数値でないサンプル (NaN・無限大) 2 個を無音にしてエンコードしました")),
                 qPrintable(text));
        QVERIFY2(text.contains(Q(m_src + "/memo.wav") +
                               U(": このサンプリングレートのMP3では 192 kbps にできないため、160 "
                                 "kbps でエンコードしました")),
                 qPrintable(text));
        QVERIFY2(text.count(Q(m_src + "/memo.wav")) == 1, qPrintable(text));
        QCOMPARE(DecodedFrames(m_src + "/float.mp3"), 4410L);
    }

    void clashesAndCutFilesAreToldAtTheEnd() {
        if (!testutil::HaveProgram("mpg123"))
            QSKIP("mpg123 is not installed");
        // a.WAV and a.wav both give a.mp3: the first in list order is encoded into it, the
        // other is left out and named. A file cut short is encoded as far as it goes, and said
        // so with both lengths.
        testutil::WriteWav(m_src + "/a.WAV", Spec(44100, 16, 0.1));
        testutil::WriteWav(m_src + "/a.wav", Spec(44100, 16, 0.2));
        testutil::WriteWav(m_src + "/cut.wav", Spec(44100, 16, 3));
        fs::resize_file(m_src + "/cut.wav", 44 + 44100 * 4);
        Start();
        QCOMPARE(Names(), (QStringList{U("a.WAV"), U("a.wav"), U("cut.wav")}));
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        QTRY_COMPARE(boxes.texts.size(), 1);
        const QString& text = boxes.texts[0];
        QVERIFY2(
            text.contains(U("%1: %2 と同じMP3ファイル %3 になるため、エンコードしませんでした")
                              .arg(Q(m_src + "/a.wav"), Q(m_src + "/a.WAV"), Q(m_src + "/a.mp3"))),
            qPrintable(text));
        QVERIFY2(text.contains(Q(m_src + "/cut.wav") +
                               U(": ヘッダーでは 0:03.0、エンコードしたのは 0:01.0")),
                 qPrintable(text));
        QCOMPARE(DecodedFrames(m_src + "/a.mp3"), 4410L);
        QCOMPARE(DecodedFrames(m_src + "/cut.mp3"), 44100L);
    }

    void nothingToEncode() {
        Wavs({"a.wav"});
        testutil::WriteWav(m_src + "/b.wav", Spec(44100, 8, 0.2));
        Start();
        MessageBoxes boxes;
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));  // nothing marked
        QCOMPARE(boxes.texts,
                 QStringList{U("エンコードしたいファイルにチェックマークを付けてください")});
        View()->Model()->SetMark(1, kMarkMarked);  // only the 8-bit file
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        // The 16-bit box names its file, and no box asks for ticks that were given.
        QCOMPARE(boxes.texts,
                 (QStringList{U("エンコードしたいファイルにチェックマークを付けてください"),
                              U("Wave file bits supports only 16bit\n") + Q(m_src + "/b.wav")}));
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(qar::CEncodeStatusDlg::Registered() == nullptr);
    }

    void tickedFilesLeftOutAreNamed() {
        // Ticked files that went away or stopped being recordings after the listing are each
        // named with the reason, and never met with a request to tick files.
        m_store->store().WriteInt("Path", "subdir", 1);
        fs::create_directories(m_src + "/live");
        Wavs({"a.wav", "gone.wav", "junk.wav", "live/take.wav"});
        Start();
        QCOMPARE(Names(),
                 (QStringList{U("a.wav"), U("gone.wav"), U("junk.wav"), U("../live/take.wav")}));
        fs::remove(m_src + "/gone.wav");
        fs::remove_all(m_src + "/live");
        testutil::WriteFile(m_src + "/junk.wav", "no longer a recording");
        MessageBoxes boxes;
        for (int row : {1, 2, 3})
            View()->Model()->SetMark(row, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_COMPARE(boxes.texts.size(), 1);
        const QString gone = U("ファイルまたはディレクトリがありません");
        QCOMPARE(
            boxes.texts[0],
            U("エンコードできなかったファイルがあります:\n") +
                U("%1: WAVファイルを読めません (%2)\n").arg(Q(m_src + "/gone.wav"), gone) +
                U("%1: 録音として読めません (%2)\n")
                    .arg(Q(m_src + "/junk.wav"), U("cannot read the WAV header: not a WAV file")) +
                U("%1: WAVファイルを読めません (%2)").arg(Q(m_src + "/live/take.wav"), gone));
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(qar::CEncodeStatusDlg::Registered() == nullptr);

        // Beside a file that is encoded, the one left out is named at the end of the run.
        View()->Model()->SetMark(0, kMarkMarked);
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts[1].contains(Q(m_src + "/gone.wav")) &&
                     !boxes.texts[1].contains(Q(m_src + "/a.wav")),
                 qPrintable(boxes.texts[1]));
        QVERIFY(fs::exists(m_src + "/a.mp3"));
    }

    void theOwnerOfAnMp3KeepsItWhenOnlyTheOtherIsTicked() {
        // a.WAV owns a.mp3 whether it is ticked or not, in whatever order the list is shown.
        testutil::WriteWav(m_src + "/a.WAV", Spec(44100, 16, 0.1));
        testutil::WriteWav(m_src + "/a.wav", Spec(44100, 16, 0.2));
        Start();
        View()->Model()->Sort(qar::kColWavSize, false);  // the larger first: a.wav
        QCOMPARE(Names(), (QStringList{U("a.wav"), U("a.WAV")}));
        View()->Model()->SetMark(0, kMarkMarked);
        MessageBoxes boxes;
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts[0],
                 U("エンコードできなかったファイルがあります:\n") +
                     U("%1: %2 と同じMP3ファイル %3 になるため、エンコードしませんでした")
                         .arg(Q(m_src + "/a.wav"), Q(m_src + "/a.WAV"), Q(m_src + "/a.mp3")));
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(!fs::exists(m_src + "/a.mp3"));
    }

    void namesEqualButForCaseClashOnADriveThatIgnoresCase() {
        testutil::FatMount fat(*m_tmp);
        if (!fat.Ok())
            QSKIP("no FAT file system can be mounted here (mkfs.vfat, fusefat, /dev/fuse)");
        const std::string out = fat.Path() + "/mp3";
        m_store->store().WriteInt("Path", "samedir", 0);
        m_store->store().WriteString("Path", "Mp3FileDir", out);
        testutil::WriteWav(m_src + "/A.wav", Spec(44100, 16, 0.1));
        testutil::WriteWav(m_src + "/a.wav", Spec(44100, 16, 0.2));
        Start();
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts[0],
                 U("エンコードできなかったファイルがあります:\n") +
                     U("%1: %2 と同じMP3ファイル %3 になるため、エンコードしませんでした")
                         .arg(Q(m_src + "/a.wav"), Q(m_src + "/A.wav"), Q(out + "/a.mp3")));
        QCOMPARE(testutil::Entries(out), (std::vector<std::string>{"A.mp3"}));
        m_app.reset();  // nothing of the window holds the drive when it is unmounted
    }

    void aWorkerThatCannotStartIsTold() {
        Wavs({"a.wav"});
        SetEncoderFactory([] { return std::unique_ptr<qar::EncoderSession>(); });
        Start();
        MessageBoxes boxes;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 30000);
        SetEncoderFactory({});
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts[0], U("エンコードを開始できませんでした。MP3ファイルは書き込まれず、"
                                   "どのファイルも変わっていません。"));
        QVERIFY(qar::CEncodeStatusDlg::Registered() == nullptr ||
                !qar::CEncodeStatusDlg::Registered()->isVisible());
        QVERIFY(!fs::exists(m_src + "/a.mp3"));
    }

    void duringARun() {
        // While a file encodes, Encode and Options wait, Encode given another way says so,
        // the status dialog shows real figures; the abort button ends the run. The run is
        // held after a second of sound, so it is still going however fast the machine is.
        testutil::WriteWav(m_src + "/long.wav", Spec(44100, 16, 30));
        HeldEncoder held(10);
        Start();
        MessageBoxes boxes;
        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QVERIFY(IsEncodeWorkerRunning());
        for (int id : {qar::ID_ENCODE, qar::ID_OPTIONS}) {
            QVERIFY(!Find<QAction>(m_app->frame(), id)->isEnabled());
            QVERIFY(!MainControl<QPushButton>(m_app->frame(), id)->isEnabled());
        }
        QVERIFY(Find<QAction>(m_app->frame(), qar::ID_PLAYLIST)->isEnabled());
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QCOMPARE(boxes.texts, QStringList{U("Encoding is already started.")});

        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dialog && dialog->isVisible());
        auto* progress =
            dialog->findChild<QProgressBar*>(qar::StatusControlName(qar::IDC_STATUS_PROGRESS));
        QTRY_VERIFY_WITH_TIMEOUT(held.Waiting(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 20000);
        auto label = [&](int id) {
            return dialog->findChild<qar::ElidedLabel*>(qar::StatusControlName(id))->text();
        };
        QCOMPARE(dialog->windowTitle(), U("エンコード状況 (1/1)"));
        QCOMPARE(label(qar::IDC_STATUS_WAV), Q(m_src + "/long.wav"));
        QCOMPARE(label(qar::IDC_STATUS_MP3), Q(m_src + "/long.mp3"));
        QVERIFY(label(qar::IDC_STATUS_SETTINGS).contains(U("128")));
        QVERIFY(!label(qar::IDC_STATUS_TIME).isEmpty());
        QVERIFY(!label(qar::IDC_STATUS_QUALITY).isEmpty());

        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        dialog->accept();  // the abort button
        QTRY_COMPARE(refreshed.count(), 1);
        QVERIFY(!IsEncodeWorkerRunning());
        QVERIFY(Find<QAction>(m_app->frame(), qar::ID_ENCODE)->isEnabled());
        QVERIFY(MainControl<QPushButton>(m_app->frame(), qar::ID_OPTIONS)->isEnabled());
        QVERIFY(!fs::exists(m_src + "/long.mp3"));
    }

    void staleEndNoticeLeavesTheNewRunAlone() {
        // The end notice of an earlier run, arriving late, must not close a newer run's
        // status dialog nor rebuild the list under it. Both runs are held at their start.
        testutil::WriteWav(m_src + "/long.wav", Spec(44100, 16, 30));
        HeldEncoder held;
        Start();
        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        const std::uint64_t first = CurrentEncodeRunId();
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        qar::CEncodeStatusDlg::Registered()->accept();  // abort the first run
        QTRY_COMPARE(refreshed.count(), 1);

        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        QVERIFY(CurrentEncodeRunId() != first);
        qar::CEncodeStatusDlg* second = qar::CEncodeStatusDlg::Registered();
        QVERIFY(second && second->isVisible());
        m_app->frame()->MakeEncodeNotify()(first);
        Settle();
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(qar::CEncodeStatusDlg::Registered() == second && second->isVisible());
        QVERIFY(IsEncodeWorkerRunning());
    }

    void theNextEncodeUsesTheOptionsChosen() {
        // Options: 192 kbps, constant bitrate, plain stereo, OK. The run then encodes with
        // them, its status dialog says so, and the MP3 is a 192 kbps stereo CBR file.
        testutil::WriteWav(m_src + "/a.wav", Spec(44100, 16, 60));
        Start();
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != qar::OptionsControlName(qar::IDD_OPTIONS))
                return;
            Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDC_BITRATE_192))->click();
            Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDC_STEREO_PLAIN))->click();
            if (Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDC_VBR))->isChecked())
                Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDC_VBR))->click();
            Find<QAbstractButton>(dialog, qar::OptionsControlName(qar::IDOK))->click();
        });
        answer.start();
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_OPTIONS));
        answer.stop();
        QCOMPARE(View()->Options().bitrate, 192);
        QCOMPARE(View()->Options().vbr, 0);
        QCOMPARE(m_store->store().ReadInt("Option", "bitrate", 0), 192);

        // The run waits at its first block until its settings line has been read.
        HeldEncoder held;
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        View()->Model()->SetMark(0, kMarkMarked);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_ENCODE));
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dialog);
        const qar::ElidedLabel* line =
            dialog->findChild<qar::ElidedLabel*>(qar::StatusControlName(qar::IDC_STATUS_SETTINGS));
        QTRY_VERIFY(!line->text().isEmpty());  // filled at the dialog's first tick
        const QString settings = line->text();
        QVERIFY2(settings.contains(U("192")) && !settings.contains(U("可変")),
                 qPrintable(settings));
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() == 1, 60000);
        if (testutil::HaveProgram("ffprobe")) {
            const testutil::RunResult probe = testutil::Run(
                "ffprobe -v error -show_entries stream=bit_rate,channels -of csv=p=0 " +
                testutil::Sh(m_src + "/a.mp3"));
            QCOMPARE(QString::fromStdString(probe.out).trimmed(), U("2,192000"));
        }
    }

    void folderBrowsers() {
        fs::create_directories(m_tmp->file("other"));
        testutil::WriteWav(m_tmp->file("other") + "/x.wav");
        Start();
        QString openedOn;
        QString title;
        FileDialogs dialogs([&](QFileDialog* d) {
            openedOn = d->directory().absolutePath();
            title = d->windowTitle();
            d->setDirectory(Q(m_tmp->file("other")));
            static_cast<QDialog*>(d)->accept();  // the Choose button
        });
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_WAV_DIR));
        Settle();
        QCOMPARE(dialogs.opened, 1);
        QCOMPARE(openedOn, Q(m_src));
        QCOMPARE(title, U("フォルダの選択"));
        QCOMPARE(View()->SourceFolder(), m_tmp->file("other"));
        QCOMPARE(Names(), QStringList{U("x.wav")});
        QTRY_COMPARE(Edit(qar::ID_WAV_DIR_EDIT)->text(), Q(m_tmp->file("other")));

        // The output browser with MP3 files beside the WAV files: a message, no browser.
        MessageBoxes boxes;
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_MP3_DIR));
        QCOMPARE(boxes.texts, QStringList{U("WAVディレクトリと同じディレクトリになります")});
        QCOMPARE(dialogs.opened, 1);
        MainControl<QCheckBox>(m_app->frame(), qar::IDC_SAMEDIR)->click();  // off
        Settle();
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_MP3_DIR));
        QCOMPARE(dialogs.opened, 2);
        QCOMPARE(openedOn, Q(m_tmp->file("other")));  // the output folder: the source's now
        QCOMPARE(View()->OutputFolder(), m_tmp->file("other"));
    }

    void cancelledBrowserChangesNothing() {
        Wavs({"a.wav"});
        Start();
        FileDialogs dialogs([](QFileDialog* d) { d->reject(); });
        QSignalSpy refreshed(View(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_WAV_DIR));
        QCOMPARE(dialogs.opened, 1);
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(View()->SourceFolder(), m_src);
    }

    void dropsOfFilesMarkThemASecondLater() {
        const std::string other = m_tmp->file("other");
        fs::create_directories(other + "/live");
        for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "live/a.wav"})
            testutil::WriteWav(other + "/" + n);
        testutil::WriteFile(other + "/notes.txt", "x");
        Wavs({"mine.wav"});
        m_store->store().WriteInt("Path", "subdir", 1);
        Start();
        View()->Model()->SetMark(0, kMarkMarked);
        QSignalSpy marked(View(), &qar::CQarView::dropMarked);
        Drop({other + "/a.wav", other + "/missing.wav", other + "/c.wav", other + "/notes.txt",
              m_tmp->file("src") + "/mine.wav"});
        // Listed first; marked a second later, without the window waiting for it.
        Settle();
        QCOMPARE(View()->SourceFolder(), other);
        QCOMPARE(Marks(), (std::vector<int>{1, 1, 1, 1, 1}));
        QVERIFY(marked.wait(10000));
        QCOMPARE(Names(),
                 (QStringList{U("a.wav"), U("b.wav"), U("c.wav"), U("d.wav"), U("../live/a.wav")}));
        QCOMPARE(Marks(), (std::vector<int>{2, 1, 2, 1, 1}));
        // The edit shows the folder with its separator, and that rescans nothing.
        Settle();
        QCOMPARE(Edit(qar::ID_WAV_DIR_EDIT)->text(), Q(other + "/"));
        QCOMPARE(Marks(), (std::vector<int>{2, 1, 2, 1, 1}));
    }

    void dropOfANameThatIsNotUtf8MarksIt() {
        const std::string other = m_tmp->file("other");
        fs::create_directories(other);
        const std::string odd = "b\xfe\xff.wav";
        for (const std::string& n : {std::string("a.wav"), odd})
            testutil::WriteWav(other + "/" + n);
        Start();
        QSignalSpy marked(View(), &qar::CQarView::dropMarked);
        Drop({other + "/" + odd});
        QVERIFY(marked.wait(10000));
        std::vector<std::string> ticked;
        for (const qar::FileRow& r : View()->Rows()) {
            if (r.mark == kMarkMarked)
                ticked.push_back(r.name);
        }
        QCOMPARE(ticked, std::vector<std::string>{odd});
    }

    void dropOfANameStartingWithTwoDotsMarksThatFileAlone_data() {
        QTest::addColumn<QString>("dropped");
        QTest::newRow("..take1.wav") << U("..take1.wav");
        QTest::newRow("take1.wav") << U("take1.wav");
    }
    void dropOfANameStartingWithTwoDotsMarksThatFileAlone() {
        // "..take1.wav" is a file of the folder itself (no separator in it): a drop of it
        // marks it, and a drop of "take1.wav" leaves it alone.
        QFETCH(QString, dropped);
        const std::string other = m_tmp->file("other");
        fs::create_directories(other);
        for (const char* n : {"..take1.wav", "take1.wav"})
            testutil::WriteWav(other + "/" + n);
        Start();
        QSignalSpy marked(View(), &qar::CQarView::dropMarked);
        Drop({other + "/" + dropped.toStdString()});
        QVERIFY(marked.wait(10000));
        QStringList ticked;
        for (const qar::FileRow& r : View()->Rows()) {
            if (r.mark == kMarkMarked)
                ticked << Q(r.name);
        }
        QCOMPARE(ticked, QStringList{dropped});
    }

    void dropOfAFolderMarksNothing() {
        const std::string other = m_tmp->file("other");
        fs::create_directories(other);
        testutil::WriteWav(other + "/a.wav");
        Start();
        QSignalSpy marked(View(), &qar::CQarView::dropMarked);
        Drop({other});
        QCOMPARE(View()->SourceFolder(), other);
        QVERIFY(!marked.wait(1500));
        QCOMPARE(Marks(), std::vector<int>{1});
        QTRY_COMPARE(Edit(qar::ID_WAV_DIR_EDIT)->text(), Q(other));
    }

private:
    void Start(OpenedUrls& opened) {
        qar::FrameOptions options;
        options.openUrl = opened.Opener();
        m_app = std::make_unique<StartedApp>(m_store->store(), options);
        m_app->frame()->resize(900, 500);
        Settle();
    }
    void Start() {
        qar::FrameOptions options;
        options.openUrl = [](const QUrl&) { return true; };
        m_app = std::make_unique<StartedApp>(m_store->store(), options);
        m_app->frame()->resize(900, 500);
        Settle();
    }
    qar::CQarView* View() { return m_app->view(); }
    QLineEdit* Edit(int id) { return MainControl<QLineEdit>(m_app->frame()->DirBar(), id); }
    void Wavs(std::initializer_list<const char*> names) {
        for (const char* n : names)
            testutil::WriteWav(m_src + "/" + n, Spec(44100, 16, 0.1));
    }
    void Refresh() {
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        Settle();
    }
    QPoint RowPoint(int row, int x) {
        const QRect r = View()->visualRect(View()->model()->index(row, 0));
        return {x, r.center().y()};
    }
    void Press(int row, int x) {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, RowPoint(row, x));
        // Apart in time, so that two presses on one row are two clicks, not a double-click.
        QTest::qWait(QApplication::doubleClickInterval() + 20);
    }
    std::vector<int> Marks() {
        std::vector<int> marks;
        for (const qar::FileRow& r : View()->Rows())
            marks.push_back(r.mark);
        return marks;
    }
    QStringList Names() {
        QStringList names;
        for (const qar::FileRow& r : View()->Rows())
            names << Q(r.name);
        return names;
    }
    void Drop(const std::vector<std::string>& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        // As a file manager writes them: the path's bytes, percent-encoded.
        for (const std::string& p : paths) {
            QByteArray encoded("file://");
            encoded.append(QByteArray::fromStdString(p).toPercentEncoding("/"));
            urls << QUrl::fromEncoded(encoded);
        }
        data->setUrls(urls);
        const QPoint at = View()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(View()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(View()->viewport(), &drop);
        delete data;
    }

    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::string m_src;
    std::string m_out;
};

QObject* MakeTestCommands() {
    return new TestCommands;
}

}  // namespace guitest

#include "test_commands.moc"
