// The folder scan: which files become rows, in which order, under which names, with which
// cell texts, and how it copes with big trees, link cycles and folders it may not read.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "asnobody.h"
#include "core/automark.h"
#include "core/celltext.h"
#include "core/folderscan.h"
#include "core/pathrules.h"
#include "core/playlist.h"
#include "core/programfolder.h"
#include "core/scanworker.h"
#include "core/sourcefolder.h"
#include "testutil.h"
#include "vadav/vadav.h"

namespace {

namespace fs = std::filesystem;
using qar::FileRow;
using qar::ScanResult;
using testutil::TempDir;
using testutil::WavSpec;

std::vector<std::string> Names(const ScanResult& r) {
    std::vector<std::string> names;
    for (const FileRow& row : r.rows)
        names.push_back(row.name);
    return names;
}

const FileRow* Find(const ScanResult& r, const std::string& name) {
    for (const FileRow& row : r.rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

void Touch(const std::string& path) {
    testutil::WriteFile(path, "");
}

// Creates count empty files "<prefix>NNNN.wav" in folder (empty files are read as format
// errors, which is all the limit tests need, and they are quick to make).
void MakeEmptyWavs(const fs::path& folder, int count, const std::string& prefix = "f") {
    fs::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%s%04d.wav", prefix.c_str(), i);
        const int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
}

// A WAV whose header says IEEE float: read, but not PCM.
std::string FloatWavBytes() {
    std::string s = "RIFF";
    testutil::put32(s, 36 + 8);
    s += "WAVEfmt ";
    testutil::put32(s, 16);
    testutil::put16(s, 3);
    testutil::put16(s, 2);
    testutil::put32(s, 44100);
    testutil::put32(s, 44100 * 8);
    testutil::put16(s, 8);
    testutil::put16(s, 32);
    s += "data";
    testutil::put32(s, 8);
    s += std::string(8, '\0');
    return s;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void SetMtime(const std::string& path, std::time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Some tests change the current directory; every test gets the old one back.
class FolderScanTest : public ::testing::Test {
protected:
    void SetUp() override { m_cwd = fs::current_path(); }
    void TearDown() override { fs::current_path(m_cwd); }
    std::string Src() const { return m_dir.path().string(); }
    std::string File(const std::string& rel) const { return (m_dir.path() / rel).string(); }

    TempDir m_dir;
    fs::path m_cwd;
};

TEST_F(FolderScanTest, OwnFilesFirstThenSubtreesDepthFirstSortedIgnoringCase) {
    for (const char* f : {"b.wav", "A.wav", "a.wav", "Take.WAV", "notes.txt", "take.wave",
                          "zed/e.Wav", "live/x/c.wav", "live/b.wav", "Alpha/d.wav", "empty/"}) {
        fs::create_directories(fs::path(File(f)).parent_path());
        if (std::string(f).back() != '/')
            Touch(File(f));
    }

    const ScanResult tree = qar::ScanSource(Src(), true);
    EXPECT_EQ(Names(tree),
              (std::vector<std::string>{"A.wav", "a.wav", "b.wav", "Take.WAV", "../Alpha/d.wav",
                                        "../live/b.wav", "../live/x/c.wav", "../zed/e.Wav"}));
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        EXPECT_EQ(tree.rows[i].row, int(i));
        EXPECT_EQ(tree.rows[i].mark, qar::kMarkUnmarked);
    }
    EXPECT_FALSE(tree.tooMany);

    const ScanResult flat = qar::ScanSource(Src(), false);
    EXPECT_EQ(Names(flat), (std::vector<std::string>{"A.wav", "a.wav", "b.wav", "Take.WAV"}));
}

TEST_F(FolderScanTest, RefreshTakesTheSystemsFormOfTheFolderAndLeavesTheCurrentDirectory) {
    fs::create_directories(File("real"));
    testutil::WriteWav(File("real/one.wav"));
    fs::create_directory_symlink(File("real"), File("link"));
    fs::create_directories(File("other"));
    const fs::path cwd = fs::current_path();
    const std::string real = fs::canonical(File("real")).string();

    // A path through a link and with a trailing separator comes back as the folder itself.
    const ScanResult r = qar::RefreshRows(File("link") + "/", File("other"), false);
    EXPECT_EQ(r.source, real);
    EXPECT_EQ(r.sourceError, 0);
    EXPECT_EQ(Names(r), std::vector<std::string>{"one.wav"});
    // The walk may run beside other threads: the process's current directory is not its.
    EXPECT_EQ(fs::current_path(), cwd);

    // A folder that cannot be entered: the one listed before is listed instead, and why the
    // other was not is kept for the user.
    const struct {
        std::string text;
        int error;
    } bad[] = {{File("missing"), ENOENT},
               {File("real/one.wav"), ENOTDIR},
               {Src() + "/" + std::string(PATH_MAX, 'x'), ENAMETOOLONG},
               {"", ENOENT}};
    for (const auto& b : bad) {
        const ScanResult again = qar::RefreshRows(b.text, File("real"), false);
        EXPECT_EQ(again.source, real) << b.text;
        EXPECT_EQ(Names(again), std::vector<std::string>{"one.wav"}) << b.text;
        EXPECT_EQ(again.requested, b.text);
        EXPECT_EQ(again.sourceError, b.error) << b.text;
    }
    // Neither can be entered: nothing to list.
    int error = 0;
    EXPECT_EQ(qar::ResolveSourceFolder(File("missing"), File("gone"), &error), "");
    EXPECT_EQ(error, ENOENT);

    // The root keeps its separator; nothing else has one at the end; a relative text is
    // seen from the folder listed before, not from the current directory.
    EXPECT_EQ(qar::ResolveSourceFolder("/", ""), "/");
    EXPECT_EQ(qar::ResolveSourceFolder(Src() + "//", ""), fs::canonical(Src()).string());
    EXPECT_EQ(qar::ResolveSourceFolder("../real", File("other")), real);
}

TEST_F(FolderScanTest, EmptyFolderGivesNoRowsAndNoMessage) {
    const ScanResult r = qar::ScanSource(Src(), true);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_FALSE(r.tooMany);
}

TEST_F(FolderScanTest, CellTexts) {
    WavSpec s16;
    WavSpec m8;
    m8.sampleRate = 22050;
    m8.bits = 8;
    m8.channels = 1;
    m8.frames = 100;
    WavSpec quad;
    quad.sampleRate = 48000;
    quad.channels = 4;
    quad.frames = 100;
    WavSpec tiny;  // 44-byte header + 14 frames of 16-bit stereo = 100 bytes
    tiny.frames = 14;
    testutil::WriteWav(File("s16.wav"), s16);
    testutil::WriteWav(File("m8.wav"), m8);
    testutil::WriteWav(File("quad.wav"), quad);
    testutil::WriteWav(File("tiny.wav"), tiny);
    ASSERT_EQ(fs::file_size(File("tiny.wav")), 100u);
    testutil::WriteFile(File("tiny.mp3"), std::string(100, 'x'));
    testutil::WriteFile(File("float.wav"), FloatWavBytes());
    testutil::WriteFile(File("junk.wav"), "this is no RIFF file at all, just text");
    // A folder has no size of its own in the list, however big the file system says it is;
    // enough entries make it more than 1K on any file system.
    fs::create_directory(File("x.wav"));
    for (int i = 0; i < 150; ++i)
        testutil::WriteFile(File("x.wav/entry-with-a-long-name-" + std::to_string(i)), "");
    struct stat folderStat {};
    ASSERT_EQ(stat(File("x.wav").c_str(), &folderStat), 0);
    ASSERT_GE(folderStat.st_size, 2048);
    testutil::WriteWav(File("Take1.WAV"), tiny);
    testutil::WriteFile(File("Take1.mp3"), std::string(2048, 'x'));
    testutil::WriteWav(File("old.wav"), tiny);
    SetMtime(File("old.wav"), LocalTime(1999, 6, 15, 12, 34, 56));
    SetMtime(File("Take1.mp3"), LocalTime(2000, 3, 15, 21, 7, 0));

    const ScanResult r = qar::ScanSource(Src(), false);
    struct Expect {
        const char* name;
        const char* info;
        const char* size;
        const char* mp3;
        const char* mp3Size;
    };
    const Expect table[] = {
        {"s16.wav", "44K 16bit stereo", "172K", "(none)", ""},
        {"m8.wav", "22K 8bit mono", "1K", "(none)", ""},
        {"quad.wav", "48K 16bit stereo", "1K", "(none)", ""},
        {"tiny.wav", "44K 16bit stereo", "1K", "tiny.mp3", "0K"},
        {"float.wav", "FORMAT ERROR (not PCM)", "1K", "(none)", ""},
        {"junk.wav", "FORMAT ERROR", "1K", "(none)", ""},
        {"x.wav", "FORMAT ERROR", "1K", "(none)", ""},
        {"Take1.WAV", "44K 16bit stereo", "1K", "Take1.mp3", "2K"},
    };
    ASSERT_EQ(r.rows.size(), std::size(table) + 1);
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        const FileRow* row = Find(r, e.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Text(qar::kColInfo), e.info);
        EXPECT_EQ(row->Text(qar::kColWavSize), e.size);
        EXPECT_EQ(row->Text(qar::kColMp3Name), e.mp3);
        EXPECT_EQ(row->Text(qar::kColMp3Size), e.mp3Size);
        EXPECT_EQ(row->Text(qar::kColMp3Date).empty(), std::string(e.mp3Size).empty());
    }
    EXPECT_EQ(Find(r, "old.wav")->Text(qar::kColWavDate), "99-06-15 12:34");
    EXPECT_EQ(Find(r, "Take1.WAV")->Text(qar::kColMp3Date), "00-03-15 21:07");
}

TEST(CellText, SizesAndInfo) {
    struct Size {
        std::uintmax_t bytes;
        const char* wav;
        const char* mp3;
    };
    for (const Size& s : {Size{0, "1K", "0K"}, Size{100, "1K", "0K"}, Size{1023, "1K", "0K"},
                          Size{1024, "1K", "1K"}, Size{2047, "1K", "1K"}, Size{2048, "2K", "2K"},
                          Size{5ull << 30, "5242880K", "5242880K"}}) {
        EXPECT_EQ(qar::FormatWavSizeCell(s.bytes), s.wav) << s.bytes;
        EXPECT_EQ(qar::FormatMp3SizeCell(s.bytes), s.mp3) << s.bytes;
    }
    // Only the sign of the format code decides "not PCM", whatever the reader returned.
    EXPECT_EQ(qar::FormatInfoCell(0, 44999, 16, 2, 1), "44K 16bit stereo");
    EXPECT_EQ(qar::FormatInfoCell(0, 32000, 24, 6, 1), "32K 24bit stereo");
    EXPECT_EQ(qar::FormatInfoCell(0, 1, 16, 1, 1), "1Hz 16bit mono");
    EXPECT_EQ(qar::FormatInfoCell(-1, 44100, 16, 2, 0), "FORMAT ERROR");
    EXPECT_EQ(qar::FormatInfoCell(-1, 44100, 16, 2, -3), "FORMAT ERROR (not PCM)");
    EXPECT_EQ(qar::FormatInfoCell(0, 44100, 32, 2, -3), "FORMAT ERROR (not PCM)");
}

// The row limit: the row that reaches it is still listed in full, and the message comes even
// when no file is left over.
TEST_F(FolderScanTest, RowLimitInOneFolder) {
    struct Case {
        int files;
        bool tooMany;
    };
    for (const Case c : {Case{qar::MaxFileRows - 1, false}, Case{qar::MaxFileRows, true},
                         Case{qar::MaxFileRows + 1, true}}) {
        SCOPED_TRACE(c.files);
        const fs::path folder = m_dir.path() / std::to_string(c.files);
        MakeEmptyWavs(folder, c.files);
        const ScanResult r = qar::ScanSource(folder.string(), false);
        EXPECT_EQ(r.tooMany, c.tooMany);
        ASSERT_EQ(int(r.rows.size()), std::min(c.files, qar::MaxFileRows));
        EXPECT_EQ(r.rows.back().row, int(r.rows.size()) - 1);
        char last[32];
        std::snprintf(last, sizeof last, "f%04d.wav", int(r.rows.size()) - 1);
        EXPECT_EQ(r.rows.back().name, last);
    }
    // The limit is the window's: a batch asks for every file.
    const std::string over = (m_dir.path() / std::to_string(qar::MaxFileRows + 1)).string();
    const ScanResult all = qar::ScanSource(over, false, qar::kNoRowLimit);
    EXPECT_FALSE(all.tooMany);
    ASSERT_EQ(int(all.rows.size()), qar::MaxFileRows + 1);
    EXPECT_EQ(all.rows.back().row, qar::MaxFileRows);
    // Any other limit is honoured the same way.
    const ScanResult five = qar::ScanSource(over, false, 5);
    EXPECT_TRUE(five.tooMany);
    EXPECT_EQ(five.rows.size(), 5u);
}

TEST_F(FolderScanTest, RowLimitInATreeStopsTheWalk) {
    MakeEmptyWavs(m_dir.path(), 1000, "own");
    MakeEmptyWavs(m_dir.path() / "a", 1500);
    MakeEmptyWavs(m_dir.path() / "b", 1000);
    MakeEmptyWavs(m_dir.path() / "b" / "deep", 1);
    MakeEmptyWavs(m_dir.path() / "c", 5);

    const ScanResult r = qar::ScanSource(Src(), true);
    EXPECT_TRUE(r.tooMany);
    ASSERT_EQ(int(r.rows.size()), qar::MaxFileRows);
    EXPECT_EQ(r.rows.back().name, "../b/f0499.wav");
    for (const FileRow& row : r.rows) {
        EXPECT_NE(row.name.rfind("../c/", 0), 0u) << row.name;
        EXPECT_NE(row.name.rfind("../b/deep/", 0), 0u) << row.name;
    }

    qar::FolderScan walk;
    walk.ScanTree(Src(), Src());
    EXPECT_EQ(walk.ScanRowTotal(), -1);
    // A new walk starts afresh.
    const std::string small = (m_dir.path() / "c").string();
    walk.ScanTree(small, small);
    EXPECT_EQ(walk.ScanRowTotal(), 5);
    EXPECT_EQ(walk.Result().rows.size(), 5u);
}

TEST_F(FolderScanTest, LinkCyclesAreWalkedOnce) {
    fs::create_directories(File("sub"));
    Touch(File("a.wav"));
    Touch(File("sub/b.wav"));
    fs::create_directory_symlink("..", File("sub/up"));
    fs::create_directory_symlink(".", File("sub/self"));
    fs::create_directory_symlink(Src(), File("sub/root"));
    fs::create_symlink("nowhere.wav", File("dangling.wav"));

    const ScanResult r = qar::ScanSource(Src(), true);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"a.wav", "dangling.wav", "../sub/b.wav"}));
    EXPECT_EQ(Find(r, "dangling.wav")->Text(qar::kColInfo), "FORMAT ERROR");
}

// Root reads every folder; an ordinary user meets folders closed to him.
TEST_F(FolderScanTest, FoldersThatCannotBeReadAreSkipped) {
    fs::permissions(m_dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    Touch(File("a.wav"));
    fs::create_directories(File("locked/inner"));
    Touch(File("locked/x.wav"));
    Touch(File("locked/inner/y.wav"));
    fs::permissions(File("locked"), fs::perms::none);
    fs::create_directories(File("listonly"));
    Touch(File("listonly/c.wav"));
    fs::permissions(File("listonly"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(File("open"));
    Touch(File("open/b.wav"));

    fs::create_directories(File("listonly/deeper"));

    const std::string out = testutil::RunAsNobody([&] {
        std::string s;
        const ScanResult r = qar::ScanSource(Src(), true);
        for (const FileRow& row : r.rows)
            s += row.name + "|" + row.Text(qar::kColInfo) + "|" + row.Text(qar::kColWavSize) + "\n";
        for (const qar::UnreadableFolder& f : r.unreadable)
            s += "unreadable " + f.path + " " + std::strerror(f.error) + "\n";
        return s;
    });
    // A folder that can be listed but not searched shows its names without inventing a
    // size or a date; the folders that could not be entered are reported, not dropped.
    EXPECT_EQ(out,
              "a.wav|FORMAT ERROR|1K\n"
              "../listonly/c.wav|FORMAT ERROR|\n"
              "../open/b.wav|FORMAT ERROR|1K\n"
              "unreadable " +
                  File("listonly/deeper") + " Permission denied\n" + "unreadable " +
                  File("locked") + " Permission denied\n");
}

TEST_F(FolderScanTest, FolderBeyondTheLongestPathIsReported) {
    // Made level by level relative to the one before, since the whole path is longer than
    // the system takes; the walk reaches it by its full path and cannot open it.
    const std::string part(200, 'd');
    int fd = open(Src().c_str(), O_RDONLY | O_DIRECTORY);
    std::string deep = Src();
    while (deep.size() < PATH_MAX + 300) {
        ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + part;
    }
    const int wav = openat(fd, "deep.wav", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(wav, 0);
    close(wav);
    close(fd);
    Touch(File("top.wav"));

    const ScanResult r = qar::ScanSource(Src(), true);
    EXPECT_EQ(Names(r), std::vector<std::string>{"top.wav"});
    ASSERT_EQ(r.unreadable.size(), 1u);
    EXPECT_EQ(r.unreadable[0].error, ENAMETOOLONG);
    EXPECT_EQ(r.unreadable[0].path.rfind(Src() + "/" + part, 0), 0u);
    EXPECT_GT(r.unreadable[0].path.size(), std::size_t(PATH_MAX));
    // TempDir cannot remove what it cannot name; take the tree down from the top.
    testutil::Run("cd " + testutil::Sh(Src()) + " && rm -rf " + part);
}

// The scan reads plain headers itself and leaves everything else to the library: whichever
// way, every Info cell must be what the library's own answer gives.
TEST_F(FolderScanTest, InfoCellsAgreeWithTheLibrary) {
    using testutil::put16;
    using testutil::put32;
    auto chunk = [](const std::string& id, const std::string& body, bool pad = true) {
        std::string c = id;
        put32(c, std::uint32_t(body.size()));
        c += body;
        if (pad && body.size() % 2)
            c += '\0';
        return c;
    };
    auto fmt = [](int tag, int ch, int rate, int align, int bits, int extra = -1) {
        std::string f;
        put16(f, unsigned(tag));
        put16(f, unsigned(ch));
        put32(f, std::uint32_t(rate));
        put32(f, std::uint32_t(rate * align));
        put16(f, unsigned(align));
        put16(f, unsigned(bits));
        if (extra >= 0) {
            put16(f, unsigned(extra));
            f += std::string(std::size_t(extra), '\0');
        }
        return f;
    };
    auto riff = [](const std::string& chunks, const char* magic = "RIFF") {
        std::string s = magic;
        put32(s, std::uint32_t(4 + chunks.size()));
        return s + "WAVE" + chunks;
    };
    const std::string pcm = fmt(1, 2, 44100, 4, 16);
    const std::string data = chunk("data", std::string(400, '\1'));
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"plain", riff(chunk("fmt ", pcm) + data)},
        {"mono8", riff(chunk("fmt ", fmt(1, 1, 22050, 1, 8)) + data)},
        {"b24", riff(chunk("fmt ", fmt(1, 2, 48000, 6, 24)) + data)},
        {"b20", riff(chunk("fmt ", fmt(1, 2, 48000, 6, 20)) + data)},
        {"quad", riff(chunk("fmt ", fmt(1, 4, 32000, 8, 16)) + data)},
        {"fmt18", riff(chunk("fmt ", fmt(1, 2, 44100, 4, 16, 0)) + data)},
        {"junkfirst", riff(chunk("JUNK", std::string(28, '\0')) + chunk("fmt ", pcm) + data)},
        {"oddlist", riff(chunk("LIST", "INFOINAM\3\0\0\0ab") + chunk("fmt ", pcm) + data)},
        {"oddnopad", riff(chunk("LIST", "INFOx", false) + chunk("fmt ", pcm) + data)},
        {"biglist",
         riff(chunk("LIST", "INFO" + std::string(6000, 'x')) + chunk("fmt ", pcm) + data)},
        {"hugelist",
         riff(chunk("LIST", "INFO" + std::string(20000, 'x')) + chunk("fmt ", pcm) + data)},
        {"databefore", riff(data + chunk("fmt ", pcm))},
        {"float", riff(chunk("fmt ", fmt(3, 2, 44100, 8, 32)) + data)},
        {"extensible", riff(chunk("fmt ", fmt(0xFFFE, 2, 44100, 4, 16, 22)) + data)},
        {"rifx", riff(chunk("fmt ", pcm) + data, "RIFX")},
        {"rf64", riff(chunk("fmt ", pcm) + data, "RF64")},
        {"badalign", riff(chunk("fmt ", fmt(1, 2, 44100, 3, 16)) + data)},
        {"nochannels", riff(chunk("fmt ", fmt(1, 0, 44100, 0, 16)) + data)},
        {"norate", riff(chunk("fmt ", fmt(1, 2, 0, 4, 16)) + data)},
        {"nobits", riff(chunk("fmt ", fmt(1, 2, 44100, 4, 0)) + data)},
        {"b40", riff(chunk("fmt ", fmt(1, 2, 44100, 10, 40)) + data)},
        {"nodata", riff(chunk("fmt ", pcm))},
        {"nofmt", riff(data)},
        {"shortfmt", riff(chunk("fmt ", pcm.substr(0, 14)) + data)},
        {"cutfmt", riff(chunk("fmt ", pcm)).substr(0, 30)},
        {"cutdata", riff(chunk("fmt ", pcm) + data).substr(0, 100)},
        {"garbage", riff(chunk("fmt ", pcm) + std::string("\x01\x02\x03\x04xxxx") + data)},
        {"twofmt", riff(chunk("fmt ", pcm) + chunk("fmt ", fmt(1, 1, 8000, 2, 16)) + data)},
        {"notwave", "RIFF\4\0\0\0AVI "},
        {"tiny", "RIFF"},
        {"empty", ""},
    };
    for (const auto& f : files)
        testutil::WriteFile(File(std::string(f.name) + ".wav"), f.bytes);
    ASSERT_EQ(mkfifo(File("fifo.wav").c_str(), 0644), 0);

    const ScanResult r = qar::ScanSource(Src(), false);
    ASSERT_EQ(r.rows.size(), std::size(files) + 1);
    int plainPcm = 0;
    for (const FileRow& row : r.rows) {
        int rate = 0, bits = 0, channels = 0, format = 0;
        const int rc = readWavInfo(File(row.name).c_str(), &rate, &bits, &channels, &format);
        EXPECT_EQ(row.Text(qar::kColInfo), qar::FormatInfoCell(rc, rate, bits, channels, format))
            << row.name;
        plainPcm += rc == 0;
    }
    EXPECT_GE(plainPcm, 10);  // the table holds both kinds
}

// An MP3 whose name differs from the derived one only in case is the row's MP3, in the
// scan, in the path rules and so in the marking, beside the WAV and in an output folder.
TEST_F(FolderScanTest, Mp3NameThatDiffersInCaseIsTheRowsMp3) {
    testutil::WriteWav(File("Take1.WAV"));
    testutil::WriteFile(File("Take1.MP3"), std::string(3000, 'x'));
    testutil::WriteWav(File("b.wav"));
    testutil::WriteFile(File("B.mp3"), "x");
    testutil::WriteFile(File("b.MP3"), "x");
    testutil::WriteWav(File("c.wav"));
    testutil::WriteFile(File("c.mp3"), "x");
    testutil::WriteFile(File("C.MP3"), "x");
    testutil::WriteWav(File("d.wav"));  // no MP3 in any case

    const ScanResult r = qar::ScanSource(Src(), false);
    EXPECT_EQ(Find(r, "Take1.WAV")->Text(qar::kColMp3Name), "Take1.MP3");
    EXPECT_EQ(Find(r, "Take1.WAV")->Text(qar::kColMp3Size), "2K");
    EXPECT_EQ(Find(r, "b.wav")->Text(qar::kColMp3Name), "B.mp3");  // first in sorted order
    EXPECT_EQ(Find(r, "c.wav")->Text(qar::kColMp3Name), "c.mp3");  // the exact name wins
    EXPECT_EQ(Find(r, "d.wav")->Text(qar::kColMp3Name), "(none)");

    const std::string out = File("out");
    fs::create_directories(out + "/live");
    testutil::WriteFile(out + "/TAKE1.mp3", "x");
    testutil::WriteFile(out + "/live/X.Mp3", "x");
    struct Case {
        const char* name;
        bool samedir;
        std::string mp3;
    };
    const Case cases[] = {
        {"Take1.WAV", true, File("Take1.MP3")},   {"b.wav", true, File("B.mp3")},
        {"c.wav", true, File("c.mp3")},           {"d.wav", true, File("d.mp3")},
        {"Take1.WAV", false, out + "/TAKE1.mp3"}, {"../live/x.wav", false, out + "/live/X.Mp3"},
        {"b.wav", false, out + "/b.mp3"},
    };
    qar::CaseInsensitiveNames names;
    for (const Case& c : cases) {
        qar::PathContext one{Src(), out, c.samedir};
        EXPECT_EQ(qar::GetMp3Path(one, c.name), c.mp3) << c.name;
        qar::PathContext many{Src(), out, c.samedir};
        EXPECT_EQ(qar::GetMp3Path(many, c.name, names), c.mp3) << c.name;
    }

    // The marking compares with the MP3 that is there: newer than the WAV, so unmarked.
    const std::time_t wavTime = 1000000000;
    SetMtime(File("Take1.WAV"), wavTime);
    SetMtime(out + "/TAKE1.mp3", wavTime + 10);
    qar::PathContext ctx{Src(), out, false};
    EXPECT_EQ(qar::AutoMarkFor("Take1.WAV", qar::kMarkMarked, ctx), qar::kMarkUnmarked);
    std::vector<FileRow> rows(1);
    rows[0].name = "Take1.WAV";
    rows[0].mark = qar::kMarkMarked;
    qar::ApplyAutoMarks(rows, ctx);
    EXPECT_EQ(rows[0].mark, qar::kMarkUnmarked);
}

// Beside a.wav and A.wav, a.mp3 is a.wav's alone: A.wav's MP3 is A.mp3, which is not there.
// The scan, the path rules (one row or many, beside the WAV files or in an output folder), the
// marking and the playlist all agree. Where only one WAV derives the name, case still does
// not matter (b.MP3 is B.wav's).
TEST_F(FolderScanTest, Mp3OfAnotherWavIsNotTakenForOneThatDiffersInCase) {
    const std::string out = File("out");
    fs::create_directories(out);
    for (const std::string& folder : {Src(), out}) {
        testutil::WriteFile(folder + "/a.mp3", "x");
        testutil::WriteFile(folder + "/b.MP3", "x");
    }
    for (const char* name : {"a.wav", "A.wav", "B.wav"}) {
        testutil::WriteWav(File(name));
        SetMtime(File(name), 1000000000);
    }
    const ScanResult r = qar::ScanSource(Src(), false);
    EXPECT_EQ(Find(r, "a.wav")->Text(qar::kColMp3Name), "a.mp3");
    EXPECT_EQ(Find(r, "A.wav")->Text(qar::kColMp3Name), "(none)");
    EXPECT_EQ(Find(r, "B.wav")->Text(qar::kColMp3Name), "b.MP3");

    for (const bool samedir : {true, false}) {
        SCOPED_TRACE(samedir ? "beside the WAV files" : "output folder");
        const std::string mp3s = samedir ? Src() : out;
        const std::vector<std::string> want = {mp3s + "/A.mp3", mp3s + "/a.mp3", mp3s + "/b.MP3"};
        qar::CaseInsensitiveNames names;
        std::vector<FileRow> rows;
        std::string playlist;
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            const std::string& name = r.rows[i].name;
            qar::PathContext one{Src(), out, samedir};
            EXPECT_EQ(qar::GetMp3Path(one, name), want[i]) << name;
            qar::PathContext many{Src(), out, samedir};
            EXPECT_EQ(qar::GetMp3Path(many, name, names), want[i]) << name;
            rows.push_back(r.rows[i]);
            playlist += want[i] + "\r\n";
        }
        // A.wav (the first row) has no MP3, so it is marked; the others have newer ones.
        qar::PathContext ctx{Src(), out, samedir};
        qar::ApplyAutoMarks(rows, ctx);
        EXPECT_EQ(rows[0].mark, qar::kMarkMarked);
        EXPECT_EQ(rows[1].mark, qar::kMarkUnmarked);
        EXPECT_EQ(rows[2].mark, qar::kMarkUnmarked);
        EXPECT_EQ(qar::MakePlaylist(rows, ctx, false).text, playlist);
    }
}

TEST_F(FolderScanTest, FolderTextsAreResolvedByTheFileSystem) {
    fs::create_directories(File("real/inner"));
    fs::create_directory_symlink(File("real/inner"), File("lnk"));
    const std::string real = fs::canonical(File("real")).string();
    fs::current_path(Src());
    struct Case {
        std::string text;
        std::string expect;
    };
    for (const Case& c :
         {Case{"lnk/..", real}, Case{File("lnk") + "/..", real}, Case{"lnk/../", real},
          Case{"lnk", real + "/inner"}, Case{"lnk/../new/x/..", real + "/new"}, Case{"", ""}})
        EXPECT_EQ(qar::ResolvePath(c.text), c.expect) << c.text;
    // The scan lists the folder the system reaches, which is what the text resolves to.
    testutil::WriteWav(File("real/here.wav"));
    const ScanResult r = qar::RefreshRows(qar::ResolvePath("lnk/.."), false);
    EXPECT_EQ(r.source, real);
    EXPECT_EQ(Names(r), std::vector<std::string>{"here.wav"});
}

TEST_F(FolderScanTest, NamesAreBytesOfAnyLength) {
    // Not UTF-8: listed with its own bytes, and the path built from the row still reads.
    const std::string odd = "\xff\xfe take.wav";
    testutil::WriteWav(File(odd));
    // Longer than the 260 bytes the old program had room for, at every level.
    const std::string longFolder = std::string(120, 'f') + "/" + std::string(120, 'g');
    const std::string longName = std::string(150, 'n') + ".wav";
    fs::create_directories(File(longFolder));
    testutil::WriteWav(File(longFolder + "/" + longName));
    testutil::WriteFile(File(longFolder + "/" + std::string(150, 'n') + ".mp3"), "x");

    const ScanResult r = qar::ScanSource(Src(), true);
    ASSERT_EQ(r.rows.size(), 2u);
    const FileRow& oddRow = r.rows[0];
    EXPECT_EQ(oddRow.name, odd);
    EXPECT_EQ(oddRow.Text(qar::kColInfo), "44K 16bit stereo");
    const FileRow& longRow = r.rows[1];
    EXPECT_EQ(longRow.name, "../" + longFolder + "/" + longName);
    EXPECT_EQ(longRow.Text(qar::kColInfo), "44K 16bit stereo");
    EXPECT_EQ(longRow.Text(qar::kColMp3Name), std::string(150, 'n') + ".mp3");

    const qar::PathContext ctx{Src(), Src(), true};
    EXPECT_EQ(qar::GetWavPath(ctx, oddRow.name), File(odd));
    EXPECT_EQ(qar::GetWavPath(ctx, longRow.name), File(longFolder + "/" + longName));
}

// A stop flag set from another thread ends the walk at its next entry, in any folder of the
// tree, and the part already read is marked as such.
TEST_F(FolderScanTest, AStoppedWalkEndsAtItsNextEntry) {
    MakeEmptyWavs(m_dir.path(), 50, "own");
    MakeEmptyWavs(m_dir.path() / "a" / "b", 50);
    for (const int stopAt : {1, 10, 60, 120}) {
        SCOPED_TRACE(stopAt);
        std::atomic<bool> stop{false};
        int entries = 0;
        int afterStop = 0;
        const ScanResult r = qar::ScanSource(Src(), true, qar::MaxFileRows, &stop, [&] {
            afterStop += stop ? 1 : 0;
            if (++entries == stopAt)
                stop = true;
        });
        EXPECT_TRUE(r.cancelled);
        // Nothing more is read once the flag is set.
        EXPECT_EQ(entries, stopAt);
        EXPECT_EQ(afterStop, 0);
        EXPECT_LT(r.rows.size(), 100u);
    }
    std::atomic<bool> never{false};
    const ScanResult whole = qar::ScanSource(Src(), true, qar::MaxFileRows, &never);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.rows.size(), 100u);
}

// /proc leads back to the whole disk through every process's cwd and root links, and /dev
// holds devices; a walk goes into neither, whatever link leads there. An ordinary tmpfs,
// which reports the same type as /dev's devtmpfs, is walked as any folder.
TEST_F(FolderScanTest, TheKernelsFileSystemsAreNotWalked) {
    struct statfs devFs {};
    struct statfs shmFs {};
    if (statfs("/proc/self", &devFs) != 0 || statfs("/dev", &devFs) != 0 ||
        statfs("/dev/shm", &shmFs) != 0 || shmFs.f_type != devFs.f_type)
        GTEST_SKIP() << "needs /proc, and /dev (devtmpfs) beside a tmpfs /dev/shm";
    TempDir shm;  // where /dev/shm would be reached through a walk of /dev
    const std::string inShm = "/dev/shm/qar-scan-test-" + std::to_string(getpid());
    fs::create_directories(inShm);
    Touch(inShm + "/inshm.wav");
    TempDir elsewhere;
    Touch(elsewhere.file("incwd.wav"));
    fs::current_path(elsewhere.path());  // what /proc/self/cwd shows

    Touch(File("a.wav"));
    fs::create_directory_symlink("/proc", File("p"));
    fs::create_directory_symlink("/dev", File("d"));
    fs::create_directory_symlink("/sys", File("s"));
    const ScanResult r = qar::ScanSource(Src(), true);
    EXPECT_EQ(Names(r), std::vector<std::string>{"a.wav"});
    EXPECT_TRUE(r.unreadable.empty());

    // Asked for by name, /proc is not read, and that is said.
    const ScanResult proc = qar::ScanSource("/proc", true);
    EXPECT_TRUE(proc.rows.empty());
    ASSERT_EQ(proc.unreadable.size(), 1u);
    EXPECT_TRUE(proc.unreadable[0].pseudo);

    const ScanResult tmpfs = qar::ScanSource(inShm, true);
    EXPECT_EQ(Names(tmpfs), std::vector<std::string>{"inshm.wav"});
    EXPECT_TRUE(tmpfs.unreadable.empty());
    fs::remove_all(inShm);
}

// The walk on its own thread: a newer request stops the one under way, only the newest is
// reported, and the owner's end stops a walk that is held up.
TEST_F(FolderScanTest, ScanWorkerReportsOnlyTheNewestWalk) {
    fs::create_directories(File("one"));
    fs::create_directories(File("two"));
    Touch(File("one/1.wav"));
    Touch(File("two/2.wav"));
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::string>> reported;
    std::promise<void> done;
    std::atomic<int> held{0};
    std::atomic<int> stopped{0};
    std::atomic<bool> open{false};
    {
        qar::ScanWorker worker([&](std::uint64_t id, ScanResult result) {
            std::lock_guard lock(mutex);
            reported.emplace_back(id, Names(result).empty() ? "" : Names(result)[0]);
            done.set_value();
        });
        worker.SetGate([&](const std::atomic<bool>& stop) {
            if (open)
                return;
            ++held;
            while (!open && !stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped += stop ? 1 : 0;
            --held;
        });
        const std::uint64_t first = worker.Start(File("one"), Src(), false);
        while (held == 0)
            std::this_thread::yield();
        const std::uint64_t second = worker.Start(File("two"), Src(), false);
        while (stopped == 0)
            std::this_thread::yield();
        open = true;
        done.get_future().wait();
        EXPECT_NE(first, second);
        std::lock_guard lock(mutex);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], std::make_pair(second, std::string("2.wav")));
    }
    stopped = 0;
    open = false;
    {
        qar::ScanWorker worker([&](std::uint64_t, ScanResult) { ADD_FAILURE() << "reported"; });
        worker.SetGate([&](const std::atomic<bool>& stop) {
            ++held;
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++stopped;
        });
        held = 0;
        worker.Start(File("one"), Src(), false);
        while (held == 0)
            std::this_thread::yield();
    }
    // The destructor returned because the walk saw its stop flag, not because it gave up.
    EXPECT_EQ(stopped, 1);
}

}  // namespace

namespace {

TEST_F(FolderScanTest, AnyInputListsFlacAndAiffWithTheirRealFormat) {
    struct Made {
        const char* name;
        const char* sox;   // sox options before the file; empty: an empty file
        const char* info;  // the Info cell with any input
    };
    const Made files[] = {
        {"a.wav", "-r 44100 -c 2 -n -b 16", "44K 16bit stereo"},
        {"b.FLAC", "-r 96000 -c 2 -n -b 24", "96K 24bit stereo"},
        {"c.wav", "-r 44100 -c 2 -n -b 32 -e floating-point", "44K 32bit float stereo"},
        {"d.wav", "-r 48000 -c 6 -n -b 16", "48K 16bit 6ch"},
        {"e.aif", "-r 48000 -c 1 -n -b 24", "48K 24bit mono"},
        {"f.Aiff", "-r 22050 -c 2 -n -b 16", "22K 16bit stereo"},
        {"g.flac", "", "FORMAT ERROR"},
        {"h.aifc", "-r 32000 -c 2 -n -b 16", "32K 16bit stereo"},
        {"i.w64", "-r 48000 -c 2 -n -b 24", "48K 24bit stereo"},
        {"j.wav", "-r 8000 -c 1 -n -e ima-adpcm", "8K IMA ADPCM mono"},
        {"k.wav", "-r 8000 -c 1 -n -e u-law", "8K \u00b5-law mono"},
        {"l.wav", "-r 8000 -c 2 -n -e a-law", "8K A-law stereo"},
    };
    for (const Made& f : files) {
        if (*f.sox == '\0')
            Touch(File(f.name));
        else
            ASSERT_EQ(testutil::Run(std::string("sox ") + f.sox + " " + testutil::Sh(File(f.name)) +
                                    " synth 0.1 sine 440 vol 0.5")
                          .status,
                      0)
                << f.name;
    }
    Touch(File("b.mp3"));
    Touch(File("notes.ogg"));
    // sox never ends writing at 1 Hz; the header alone matters here.
    testutil::WriteFile(File("m.wav"), testutil::PcmWav(1, 1, 16, std::string(20, '\0')));

    const ScanResult any = qar::ScanSource(Src(), false, qar::MaxFileRows, nullptr, {}, true);
    ASSERT_EQ(any.rows.size(), std::size(files) + 1);
    // No recording is made at 1 Hz: the header is refused, not shown as "0K".
    EXPECT_EQ(Find(any, "m.wav")->Text(qar::kColInfo), "FORMAT ERROR");
    for (const Made& f : files) {
        const FileRow* row = Find(any, f.name);
        ASSERT_TRUE(row) << f.name;
        EXPECT_EQ(row->Text(qar::kColInfo), f.info) << f.name;
    }
    // b.FLAC's MP3 is b.mp3, found as a WAV file's would be.
    EXPECT_EQ(Find(any, "b.FLAC")->Text(qar::kColMp3Name), "b.mp3");

    // Classic lists the WAV files alone, with their classic texts.
    const ScanResult classic = qar::ScanSource(Src(), false);
    EXPECT_EQ(Names(classic), (std::vector<std::string>{"a.wav", "c.wav", "d.wav", "j.wav", "k.wav",
                                                        "l.wav", "m.wav"}));
    EXPECT_EQ(Find(classic, "j.wav")->Text(qar::kColInfo), "FORMAT ERROR (not PCM)");
    EXPECT_EQ(Find(classic, "c.wav")->Text(qar::kColInfo), "FORMAT ERROR (not PCM)");
    EXPECT_EQ(Find(classic, "d.wav")->Text(qar::kColInfo), "48K 16bit stereo");
}

}  // namespace
