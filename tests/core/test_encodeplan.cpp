// Which ticked rows become jobs: the format checks, the MP3 path, and one owner for each MP3
// file, also on folders that ignore letter case.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asnobody.h"
#include "core/caseprobe.h"
#include "core/encodeplan.h"
#include "fatmount.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using qar::PlanRefusal;

// Answers every folder the same, and remembers what it was asked.
class FixedProbe : public qar::CaseProbe {
public:
    explicit FixedProbe(bool ignores) : m_ignores(ignores) {}
    // Records each folder so that the test can check only output folders are asked.
    bool IgnoresCase(const std::string& folder) override {
        asked.push_back(folder);
        return m_ignores;
    }
    std::vector<std::string> asked;

private:
    bool m_ignores;
};

// 100 frames at 44.1 kHz and 16 bits by default; the parameters make the rate and bit-depth
// refusals.
testutil::WavSpec Short(int rate = 44100, int bits = 16) {
    testutil::WavSpec w;
    w.sampleRate = rate;
    w.bits = bits;
    w.frames = 100;
    return w;
}

// What a plan came to, in one text per row: "job NAME -> MP3" or "NAME: WHY [OWNER]", with
// the paths below the test's folder.
std::vector<std::string> Outcome(const qar::EncodePlan& plan, const std::string& base) {
    // Strips base plus "/" only where p starts with it: base "/t/x" turns "/t/x/out/a.mp3" into
    // "out/a.mp3". Any other path is returned unchanged.
    const auto rel = [&](const std::string& p) {
        return p.rfind(base + "/", 0) == 0 ? p.substr(base.size() + 1) : p;
    };
    std::vector<std::string> out;
    // Merges jobs and refusals by row index. The lines come out in index order only if each list
    // is ascending by index. On equal indexes the refusal goes first, since the job test is
    // strict.
    std::size_t j = 0, r = 0;
    while (j < plan.jobs.size() || r < plan.refused.size()) {
        if (r == plan.refused.size() ||
            (j < plan.jobs.size() && plan.jobs[j].index < plan.refused[r].index)) {
            out.push_back("job " + plan.jobs[j].name + " -> " + rel(plan.jobs[j].mp3));
            ++j;
            continue;
        }
        const qar::RefusedRow& x = plan.refused[r++];
        switch (x.why) {
            case PlanRefusal::SameMp3:
                out.push_back(x.name + ": same mp3 as " + rel(x.owner));
                break;
            case PlanRefusal::BadRate:
                out.push_back(x.name + ": rate");
                break;
            case PlanRefusal::BadBits:
                out.push_back(x.name + ": bits");
                break;
            case PlanRefusal::Unreadable:
                // ENOENT shows as gone. Zero means the file could be read but held no sound. Any
                // other error shows as other.
                out.push_back(x.name + ": unreadable " +
                              (x.sysError == ENOENT ? "(gone)"
                               : x.sysError == 0    ? "(no sound)"
                                                    : "(other)"));
                break;
        }
    }
    return out;
}

TEST(PlanEncodeJobs, EachMp3FileHasOneOwnerAndEveryLeftOutRowItsReason) {
    // Gone writes no file, so the row names something that no longer exists at planning time.
    enum Kind { Ok, EightBit, LowRate, Junk, Gone };
    struct File {
        const char* name;
        Kind kind;
    };
    struct Row {
        const char* name;
        bool ticked;
        // The rank, not the position in rows, decides which row owns an MP3. The third case lists
        // a.wav first, yet a.WAV with rank 0 still owns a.mp3.
        int rank;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::vector<Row> rows;  // in the order shown
        bool outputIgnoresCase;
        std::vector<std::string> expected;
    };
    // An unticked owner yields no line but still keeps its MP3, as the second case shows. A ticked
    // row with an empty name and an unticked row yield no line at all (last case), and no row that
    // cannot be encoded or is gone owns anything.
    const Case cases[] = {
        {"both ticked: the first by name owns a.mp3",
         {{"a.WAV", Ok}, {"a.wav", Ok}},
         {{"a.WAV", true, 0}, {"a.wav", true, 1}},
         false,
         {"job a.WAV -> out/a.mp3", "a.wav: same mp3 as src/a.WAV"}},
        {"a later run with only the second ticked leaves a.mp3 to the first",
         {{"a.WAV", Ok}, {"a.wav", Ok}},
         {{"a.WAV", false, 0}, {"a.wav", true, 1}},
         false,
         {"a.wav: same mp3 as src/a.WAV"}},
        {"the list sorted another way changes no owner",
         {{"a.WAV", Ok}, {"a.wav", Ok}},
         {{"a.wav", true, 1}, {"a.WAV", true, 0}},
         false,
         {"a.wav: same mp3 as src/a.WAV", "job a.WAV -> out/a.mp3"}},
        {"a first row that cannot be encoded owns nothing",
         {{"a.WAV", EightBit}, {"a.wav", Ok}},
         {{"a.WAV", true, 0}, {"a.wav", true, 1}},
         false,
         {"a.WAV: bits", "job a.wav -> out/a.mp3"}},
        {"a first row gone since the listing owns nothing",
         {{"a.WAV", Gone}, {"a.wav", Ok}},
         {{"a.WAV", false, 0}, {"a.wav", true, 1}},
         false,
         {"job a.wav -> out/a.mp3"}},
        {"names equal but for case are two files where case counts",
         {{"A.wav", Ok}, {"a.wav", Ok}},
         {{"A.wav", true, 0}, {"a.wav", true, 1}},
         false,
         {"job A.wav -> out/A.mp3", "job a.wav -> out/a.mp3"}},
        {"and one file where the output folder ignores case",
         {{"A.wav", Ok}, {"a.wav", Ok}},
         {{"A.wav", false, 0}, {"a.wav", true, 1}},
         true,
         {"a.wav: same mp3 as src/A.wav"}},
        {"folders equal but for case too",
         {{"Live/take.wav", Ok}, {"live/take.wav", Ok}, {"live/other.wav", Ok}},
         {{"../Live/take.wav", true, 0},
          {"../live/other.wav", true, 1},
          {"../live/take.wav", true, 2}},
         true,
         {"job ../Live/take.wav -> out/Live/take.mp3",
          "job ../live/other.wav -> out/live/other.mp3",
          "../live/take.wav: same mp3 as src/Live/take.wav"}},
        {"every ticked row that is left out is named with its reason",
         {{"gone.wav", Gone}, {"junk.wav", Junk}, {"low.wav", LowRate}, {"ok.wav", Ok}},
         {{"gone.wav", true, 0},
          {"junk.wav", true, 1},
          {"low.wav", true, 2},
          {"", true, 3},
          {"ok.wav", false, 4}},
         false,
         {"gone.wav: unreadable (gone)", "junk.wav: unreadable (no sound)", "low.wav: rate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        // A fresh folder for each case, so files from one case cannot change the owners in
        // another.
        const std::string src = dir.file("src"), out = dir.file("out");
        fs::create_directories(src);
        for (const File& f : c.files) {
            const std::string path = src + "/" + f.name;
            fs::create_directories(fs::path(path).parent_path());
            if (f.kind == Ok)
                testutil::WriteWav(path, Short());
            else if (f.kind == EightBit)
                testutil::WriteWav(path, Short(44100, 8));
            else if (f.kind == LowRate)
                testutil::WriteWav(path, Short(22050));
            else if (f.kind == Junk)
                testutil::WriteFile(path, "not a recording");
        }
        std::vector<qar::PlanRow> rows;
        for (const Row& r : c.rows)
            rows.push_back({r.name, r.ticked, r.rank});
        // The third field is false, so MP3 paths fall under out, with folders mirrored:
        // "../Live/take.wav" gives out/Live/take.mp3.
        const qar::PathContext context{src, out, false};
        qar::CaseInsensitiveNames names;
        FixedProbe probe(c.outputIgnoresCase);
        const qar::EncodePlan plan = qar::PlanEncodeJobs(rows, context, names, probe);
        // Lines are compared with paths relative to the case's folder, so the expected texts can
        // name src/ and out/.
        EXPECT_EQ(Outcome(plan, dir.path().string()), c.expected);
        // Only the folders that receive MP3 files are asked about.
        for (const std::string& folder : probe.asked)
            EXPECT_EQ(folder.rfind(out, 0), 0u) << folder;
    }
}

TEST(PlanEncodeJobs, SameFolderOutputAndAnyInput) {
    testutil::TempDir dir;
    const std::string src = dir.file("src");
    fs::create_directories(src);
    testutil::WriteWav(src + "/song.wav", Short());
    // sox builds a 0.1 s stereo, 16-bit, 44.1 kHz sine as FLAC. The test stops if sox fails.
    ASSERT_EQ(testutil::Run("sox -n -r 44100 -c 2 -b 16 " + testutil::Sh(src + "/song.flac") +
                            " synth 0.1 sine 440")
                  .status,
              0);
    // With the third field true, "/elsewhere" is not used and song.mp3 lands beside the sources.
    // The fourth field lets song.flac count as a source, so the unticked FLAC with rank 0 owns
    // song.mp3 and the ticked WAV is refused.
    const qar::PathContext context{src, "/elsewhere", true, true};
    qar::CaseInsensitiveNames names;
    FixedProbe probe(false);
    const qar::EncodePlan plan = qar::PlanEncodeJobs(
        {{"song.flac", false, 0}, {"song.wav", true, 1}}, context, names, probe);
    EXPECT_EQ(Outcome(plan, dir.path().string()),
              (std::vector<std::string>{"song.wav: same mp3 as src/song.flac"}));
    EXPECT_EQ(plan.refused.at(0).mp3, src + "/song.mp3");
}

// A recording the user may not read is refused with the system's reason, not taken for a
// file in another format.
TEST(PlanEncodeJobs, AFileThatCannotBeOpenedCarriesTheSystemsReason) {
    testutil::TempDir dir;
    // Full rights on the folders let the other user reach the file, so only opening locked.wav
    // itself fails, with EACCES.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string src = dir.file("src");
    fs::create_directories(src);
    fs::permissions(src, fs::perms::all);
    testutil::WriteWav(src + "/locked.wav", Short());
    fs::permissions(src + "/locked.wav", fs::perms::none);
    // The plan is made inside RunAsNobody, and only its text crosses back, either the system's
    // message for the refusal or a fixed text for any other outcome.
    const std::string out = testutil::RunAsNobody([&] {
        const qar::PathContext context{src, src, true};
        qar::CaseInsensitiveNames names;
        FixedProbe probe(false);
        const qar::EncodePlan plan =
            qar::PlanEncodeJobs({{"locked.wav", true, 0}}, context, names, probe);
        return plan.refused.size() == 1 && plan.refused[0].why == PlanRefusal::Unreadable
                   ? std::string(std::strerror(plan.refused[0].sysError))
                   : std::string("not refused as unreadable");
    });
    EXPECT_EQ(out, std::strerror(EACCES));
}

// Names ending in ab.wav, the MP3 itself, and LIVE/x/take.wav in a deeper folder are never
// returned. The expected order compares names without case first ("a.flac" before "A.WAV") and
// breaks ties by byte value ("A.WAV" before "a.wav").
TEST(SourcesLike, FindsTheSourcesOfOneMp3InTheListsOrder) {
    testutil::TempDir dir;
    const std::string src = dir.file("src");
    for (const char* f : {"a.wav", "A.WAV", "a.flac", "ab.wav", "Live/take.wav", "live/take.WAV",
                          "live/take.mp3", "LIVE/x/take.wav"}) {
        fs::create_directories(fs::path(src + "/" + f).parent_path());
        testutil::WriteFile(src + "/" + f, "x");
    }
    // With the fourth field false only WAV files count as sources, so a.flac appears only in the
    // second call.
    const qar::PathContext classic{src, src, true, false};
    EXPECT_EQ(qar::SourcesLike(classic, "a.wav"), (std::vector<std::string>{"A.WAV", "a.wav"}));
    EXPECT_EQ(qar::SourcesLike(qar::PathContext{src, src, true, true}, "a.wav"),
              (std::vector<std::string>{"a.flac", "A.WAV", "a.wav"}));
    EXPECT_EQ(qar::SourcesLike(classic, "../live/take.WAV"),
              (std::vector<std::string>{"../Live/take.wav", "../live/take.WAV"}));
}

// An ordinary folder answers false whether it holds files, is empty, or does not exist yet.
TEST(FolderCaseProbe, TellsAFoldingDriveFromAnOrdinaryFolder) {
    testutil::TempDir dir;
    const std::string plain = dir.file("plain");
    fs::create_directories(plain + "/full");
    testutil::WriteFile(plain + "/full/take.wav", "x");
    fs::create_directories(plain + "/empty");
    qar::FolderCaseProbe probe;
    EXPECT_FALSE(probe.IgnoresCase(plain + "/full"));
    EXPECT_FALSE(probe.IgnoresCase(plain + "/empty"));
    EXPECT_FALSE(probe.IgnoresCase(plain + "/not/yet"));
    // The probe file of an empty folder is gone again.
    EXPECT_TRUE(testutil::Entries(plain + "/empty").empty());

    // The FAT half needs a mounted FAT file system; where none can be mounted, the test is skipped
    // after the ordinary checks have passed.
    testutil::FatMount fat(dir);
    if (!fat.Ok())
        GTEST_SKIP() << "no FAT file system can be mounted here (mkfs.vfat, fusefat, /dev/fuse)";
    fs::create_directories(fat.Path() + "/empty");
    fs::create_directories(fat.Path() + "/full");
    testutil::WriteFile(fat.Path() + "/full/take.wav", "x");
    EXPECT_TRUE(probe.IgnoresCase(fat.Path() + "/full"));
    EXPECT_TRUE(probe.IgnoresCase(fat.Path() + "/empty"));
    // A path that does not exist yet on the FAT drive still answers true.
    EXPECT_TRUE(probe.IgnoresCase(fat.Path() + "/new/folder"));  // made there later
    EXPECT_TRUE(testutil::Entries(fat.Path() + "/empty").empty());
}

}  // namespace
