// Automatic marking: encodable rows whose MP3 is missing or stale get marked.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/automark.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using qar::kMarkMarked;
using qar::kMarkUnmarked;

// Sets access and modification time to the same instant, resolving the path from the working
// directory and following links (flag 0). On failure the ASSERT fails the test but returns only
// from this helper, not from the calling test.
void SetMtime(const std::string& path, std::time_t sec, long nsec = 0) {
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class AutoMarkTest : public ::testing::Test {
protected:
    // Each fixture gets its own TempDir. Both folders get a live subfolder, so rows named
    // "../live/..." find their WAV under m_src/live and their MP3 under m_out/live, as the cases
    // below expect.
    AutoMarkTest() {
        m_src = (m_dir.path() / "src").string();
        m_out = (m_dir.path() / "out").string();
        fs::create_directories(m_src + "/live");
        fs::create_directories(m_out + "/live");
    }
    // A short WAV at m_src/rel, last written at kBase.
    void Wav(const std::string& rel, const testutil::WavSpec& spec = Short()) {
        // The time is set after writing because writing would leave the file stamped with the
        // current time.
        testutil::WriteWav(m_src + "/" + rel, spec);
        SetMtime(m_src + "/" + rel, kBase);
    }
    // A stand-in MP3 at path, last written delta seconds after kBase (negative: before).
    void Mp3(const std::string& path, long delta, long nsec = 0) {
        testutil::WriteFile(path, "mp3");
        // nsec lets a case place the MP3 later than the WAV within the same whole second.
        SetMtime(path, kBase + delta, nsec);
    }
    // Only the frame count departs from WavSpec's defaults, which these tests treat as encodable;
    // 22050 Hz and 8 bits are the settings that are not.
    static testutil::WavSpec Short() {
        testutil::WavSpec w;
        w.frames = 10;
        return w;
    }

    // A whole-second base, so every delta gives an exact, known gap to the WAV's time.
    static constexpr std::time_t kBase = 1000000000;
    testutil::TempDir m_dir;
    std::string m_src, m_out;
};

// A missing MP3, or one stamped no later than its WAV, is marked. Only a strictly later whole
// second counts as fresh: same (0 s) and subsec (0.9 s, cut to 0) are marked, fresh (+10 s) is
// not.
TEST_F(AutoMarkTest, MarksMissingOrStaleMp3s) {
    Wav("missing.wav");
    Wav("stale.wav");
    Mp3(m_out + "/stale.mp3", -10);
    Wav("fresh.wav");
    Mp3(m_out + "/fresh.mp3", +10);
    Wav("same.wav");
    Mp3(m_out + "/same.mp3", 0);
    // Whole seconds: an MP3 later within the same second still counts as equal.
    Wav("subsec.wav");
    Mp3(m_out + "/subsec.mp3", 0, 900000000);
    // Beside the WAV does not count when the output folder is elsewhere.
    Wav("beside.wav");
    Mp3(m_src + "/beside.mp3", +10);
    Wav("live/sub.wav");
    Mp3(m_out + "/live/sub.mp3", +10);
    Wav("live/substale.wav");
    Mp3(m_out + "/live/substale.mp3", -1);

    struct Case {
        const char* name;
        int expect;
    };
    const Case cases[] = {
        {"missing.wav", kMarkMarked},       {"stale.wav", kMarkMarked},
        {"fresh.wav", kMarkUnmarked},       {"same.wav", kMarkMarked},
        {"subsec.wav", kMarkMarked},        {"beside.wav", kMarkMarked},
        {"../live/sub.wav", kMarkUnmarked}, {"../live/substale.wav", kMarkMarked},
    };
    for (const Case& c : cases) {
        // Each case runs with both earlier marks to show that, for an encodable row, the result
        // does not depend on the mark it had.
        for (int before : {kMarkUnmarked, kMarkMarked}) {
            // The third field is false, so the MP3 is looked for under m_out and beside.mp3 in
            // m_src is ignored.
            qar::PathContext ctx{m_src, m_out, false};
            EXPECT_EQ(qar::AutoMarkFor(c.name, before, ctx), c.expect) << c.name << " " << before;
        }
    }
}

// A file without WAV content, an unsupported rate or bit depth, a file never written (gone.wav)
// and an empty name all return the mark they came with, whichever it was.
TEST_F(AutoMarkTest, RowsThatCannotBeEncodedKeepTheirMark) {
    testutil::WriteFile(m_src + "/junk.wav", "no wave");
    testutil::WavSpec w = Short();
    w.sampleRate = 22050;
    Wav("22k.wav", w);
    w = Short();
    w.bits = 8;
    Wav("8bit.wav", w);
    for (const char* name : {"junk.wav", "22k.wav", "8bit.wav", "gone.wav", ""}) {
        for (int before : {kMarkUnmarked, kMarkMarked}) {
            qar::PathContext ctx{m_src, m_out, false};
            EXPECT_EQ(qar::AutoMarkFor(name, before, ctx), before) << name;
        }
    }
}

// With the third field true, only the MP3 beside the WAV counts: a.mp3 in m_src (+10 s) keeps a
// unmarked even though out/a.mp3 is older, and b, which has a fresh MP3 only under m_out, is
// marked.
TEST_F(AutoMarkTest, SameFolderLooksBesideTheWav) {
    Wav("a.wav");
    Mp3(m_src + "/a.mp3", +10);
    Mp3(m_out + "/a.mp3", -10);
    Wav("live/b.wav");
    Mp3(m_out + "/live/b.mp3", +10);

    std::vector<qar::FileRow> rows(2);
    rows[0].name = "a.wav";
    rows[1].name = "../live/b.wav";
    const qar::PathContext ctx{m_src, m_out, true};
    // Writes each row's mark in place, using the same rules that AutoMarkFor shows above.
    qar::ApplyAutoMarks(rows, ctx);
    EXPECT_EQ(rows[0].mark, kMarkUnmarked);
    EXPECT_EQ(rows[1].mark, kMarkMarked);
}

}  // namespace
