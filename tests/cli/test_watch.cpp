// qar-cli --watch on real folders: files written at once, slowly, changed, moved in, in new
// folders; files it cannot take; the stop signals; the overflow of the event queue. Every
// wait is for an event (a line of output, a file), with generous bounds, never for time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "cli/folderwatch.h"
#include "cli/wavcomplete.h"
#include "clitestutil.h"
#include "testutil.h"

using clitest::Seconds;
using clitest::StartCli;
using clitest::WaitUntil;
using testutil::Entries;
using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteWav;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The duration ffprobe reads from an MP3, 0 when it reads none.
double Duration(const std::string& mp3) {
    const auto r =
        testutil::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Sh(mp3));
    return r.status == 0 ? std::atof(r.out.c_str()) : 0;
}

// qar-cli --watch running on a folder, its output (both streams) in a file.
class Watcher {
public:
    Watcher(const TempDir& home, const std::vector<std::string>& args)
        : m_log(home.file("watch.log")) {
        std::vector<std::string> all = {"--watch", "--settle", "0.2", "-j", "1"};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = StartCli(home, all, m_log);
    }
    ~Watcher() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string Log() const { return testutil::ReadFile(m_log); }
    // Waits until the log holds what at least n times.
    bool WaitLog(const std::string& what, int n = 1) const {
        return WaitUntil([&] { return Count(Log(), what) >= n; });
    }
    pid_t Pid() const { return m_pid; }
    // Sends sig (0: none, waits for the program to end) and returns the exit status (-1 when
    // it did not exit by itself).
    int Stop(int sig) {
        if (sig != 0)
            kill(m_pid, sig);
        int status = 0;
        // Bounded: a watch that does not end fails the test instead of hanging it.
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; })) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
};

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
}

}  // namespace

TEST(WavLength, HeaderSizesAgainstTheFilesLength) {
    const std::string whole = testutil::WavBytes(Seconds(0.01));
    const auto size = std::uint32_t(whole.size());
    struct Case {
        const char* what;
        std::uint32_t riff, data;
        std::string tail;  // bytes after the data
        qar::WavLength expected;
    };
    const Case cases[] = {
        {"whole", size - 8, size - 44, "", qar::WavLength::Whole},
        {"a chunk after the data", size - 8 + 10, size - 44, "LIST\2\0\0\0ab"s,
         qar::WavLength::Whole},
        {"the last pad byte left out", size - 8 + 9, size - 44, "LIST\1\0\0\0a"s,
         qar::WavLength::Whole},
        {"sizes not yet written", 0, 0, "", qar::WavLength::Unfinished},
        {"sizes left at their maximum", 0xFFFFFFFF, 0xFFFFFFFF, "", qar::WavLength::Unfinished},
        {"only the data size unpatched", size - 8, 0xFFFFFFFF, "", qar::WavLength::Unfinished},
        {"sizes short of the file", size - 8 - 400, size - 44 - 400, "",
         qar::WavLength::Unfinished},
        {"sizes beyond the file (copy under way)", size - 8 + 4000, size - 44 + 4000, "",
         qar::WavLength::Unfinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole + c.tail;
        PutLe32(bytes, 4, c.riff);
        PutLe32(bytes, 40, c.data);
        EXPECT_EQ(qar::CheckWavLength(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), bytes.size()),
                  c.expected);
    }
    const std::string text = "not a wave file at all";
    EXPECT_EQ(qar::CheckWavLength(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                  text.size()),
              qar::WavLength::NotChecked);
}

void PutBe32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((v >> (8 * (3 - i))) & 0xff);
}

// AIFF has the same sizes, big-endian, in FORM and SSND; a long chunk before the samples (a
// cover, a bext) is walked past, not taken for a header that never ends.
TEST(WavLength, AiffSizesAndLongHeaders) {
    TempDir d;
    const std::string aiff = d.file("take.aiff");
    ASSERT_EQ(
        testutil::Run("sox -n -r 44100 -c 2 -b 16 " + Sh(aiff) + " synth 0.01 sine 440").status, 0);
    const std::string whole = testutil::ReadFile(aiff);
    const auto size = std::uint32_t(whole.size());
    const std::size_t ssnd = whole.find("SSND");
    ASSERT_NE(ssnd, std::string::npos);
    const auto samples = std::uint32_t(size - ssnd - 8);
    struct Case {
        const char* what;
        std::uint32_t form, ssndSize;
        qar::WavLength expected;
    };
    const Case cases[] = {
        {"whole", size - 8, samples, qar::WavLength::Whole},
        {"sizes not yet written", 0, 0, qar::WavLength::Unfinished},
        {"the sample size left at its maximum", size - 8, 0xFFFFFFFF, qar::WavLength::Unfinished},
        {"sizes short of the file", size - 8 - 100, samples - 100, qar::WavLength::Unfinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        PutBe32(bytes, 4, c.form);
        PutBe32(bytes, ssnd + 4, c.ssndSize);
        testutil::WriteFile(aiff, bytes);
        EXPECT_EQ(qar::CheckWavLength(aiff), c.expected);
    }

    // A WAV with 100 KB of JUNK between its fmt and data chunks.
    std::string wav = testutil::WavBytes(Seconds(0.01));
    wav.insert(36, "JUNK"s + std::string("\xa0\x86\x01\x00", 4) + std::string(100000, '\0'));
    PutLe32(wav, 4, std::uint32_t(wav.size() - 8));
    const std::string path = d.file("long-header.wav");
    testutil::WriteFile(path, wav);
    EXPECT_EQ(qar::CheckWavLength(path), qar::WavLength::Whole);
    testutil::WriteFile(path, wav.substr(0, wav.size() - 1000));
    EXPECT_EQ(qar::CheckWavLength(path), qar::WavLength::Unfinished);
}

TEST(FolderWatch, FoldersPastTheWatchLimitAreLookedAtInstead) {
    TempDir d;
    const std::string root = d.path().string();
    fs::create_directories(root + "/sub");
    qar::FolderWatch watch({true, 0.05, 1});
    watch.Add(root);
    EXPECT_EQ(watch.WatchedCount(), 1u);
    EXPECT_EQ(watch.PolledCount(), 1u);
    const auto notices = watch.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("limit of file watches"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(root + "/sub"), std::string::npos) << notices[0];

    // What happens in the polled folder is found by looking, what happens in the watched
    // one by the kernel's events.
    WriteWav(root + "/sub/a.wav", Seconds(0.01));
    fs::create_directories(root + "/sub/new");
    testutil::WriteFile(root + "/sub/notes.txt", "x");
    WriteWav(root + "/top.wav", Seconds(0.01));
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    std::vector<std::pair<qar::WatchEvent::Kind, std::string>> seen;
    for (const qar::WatchEvent& e : watch.Poll(later))
        seen.emplace_back(e.kind, e.path);
    std::sort(seen.begin(), seen.end());
    using K = qar::WatchEvent::Kind;
    EXPECT_EQ(seen,
              (decltype(seen){{K::Written, root + "/sub/a.wav"}, {K::Folder, root + "/sub/new"}}));
    bool closed = false;
    for (const qar::WatchEvent& e : watch.ReadEvents()) {
        EXPECT_EQ(e.path, root + "/top.wav");
        closed = closed || (e.kind == K::Written && !e.open);
    }
    EXPECT_TRUE(closed);
    fs::remove(root + "/sub/a.wav");
    const auto gone = watch.Poll(later + std::chrono::hours(1));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].kind, K::Gone);
}

TEST(Watch, TakesNewChangedMovedInAndNewFolderFiles) {
    TempDir d;
    const std::string src = d.file("wav");
    const std::string elsewhere = d.file("elsewhere");
    fs::create_directories(src);
    fs::create_directories(elsewhere);
    WriteWav(src + "/before.wav", Seconds(0.3));
    Watcher w(d, {"-r", src});
    // The first run is a normal one.
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/before.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();

    WriteWav(src + "/atonce.wav", Seconds(0.5));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/atonce.wav")) << w.Log();

    WriteWav(elsewhere + "/moved.wav", Seconds(0.4));
    fs::rename(elsewhere + "/moved.wav", src + "/moved.wav");
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/moved.wav")) << w.Log();

    fs::create_directories(src + "/day2/take");
    WriteWav(src + "/day2/take/deep.wav", Seconds(0.3));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/day2/take/deep.wav")) << w.Log();

    // A changed WAV is encoded again: the new MP3 has the new length.
    WriteWav(src + "/atonce.wav", Seconds(2));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/atonce.wav", 2)) << w.Log();
    EXPECT_NEAR(Duration(src + "/atonce.mp3"), 2.0, 0.1);
    EXPECT_NEAR(Duration(src + "/moved.mp3"), 0.4, 0.1);
    EXPECT_NEAR(Duration(src + "/day2/take/deep.mp3"), 0.3, 0.1);

    EXPECT_EQ(w.Stop(SIGTERM), 0);
    const std::string log = w.Log();
    // One line a file, each with the time of day; nothing encoded twice that did not change.
    EXPECT_EQ(Count(log, "encoded "), 5) << log;
    EXPECT_EQ(Count(log, "/before.wav ->"), 1) << log;
    const std::regex line(R"((^|\n)\d\d:\d\d:\d\d encoded )");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()),
        5)
        << log;
}

// With --input any the watch takes what the scan lists with it: FLAC and AIFF files too.
TEST(Watch, AnyInputTakesFlacAndAiffFiles) {
    TempDir d;
    const std::string src = d.file("wav");
    const std::string elsewhere = d.file("elsewhere");
    fs::create_directories(src);
    fs::create_directories(elsewhere);
    Watcher w(d, {"--input", "any", src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    const std::string make = "sox -n -r 48000 -c 2 -b 24 ";
    ASSERT_EQ(testutil::Run(make + Sh(elsewhere + "/one.flac") + " synth 0.5 sine 440").status, 0);
    fs::rename(elsewhere + "/one.flac", src + "/one.flac");
    ASSERT_EQ(testutil::Run(make + Sh(src + "/two.aiff") + " synth 0.7 sine 440").status, 0);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/one.flac")) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/two.aiff")) << w.Log();
    EXPECT_NEAR(Duration(src + "/one.mp3"), 0.5, 0.1);
    EXPECT_NEAR(Duration(src + "/two.mp3"), 0.7, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// As a recorder does: the header first with its sizes left open, the sound in pieces over
// a time far longer than the settle time, the sizes patched at the end.
TEST(Watch, FileWrittenSlowlyIsTakenOnlyWhenWhole) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();

    std::string bytes = testutil::WavBytes(Seconds(1));
    const std::string patched = bytes.substr(0, 44);
    PutLe32(bytes, 4, 0);
    PutLe32(bytes, 40, 0xFFFFFFFF);
    const std::string path = src + "/take.wav";
    const std::size_t piece = (bytes.size() - 44) / 6;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), 44 + piece), ssize_t(44 + piece));
    // Open and quiet for longer than the settle time: the writer has not closed it.
    for (int i = 1; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_FALSE(fs::exists(src + "/take.mp3"));
        ASSERT_EQ(::write(fd, bytes.data() + 44 + i * piece, piece), ssize_t(piece));
    }
    ::close(fd);
    // Closed, but its header does not add up: named as waiting, not taken.
    ASSERT_TRUE(w.WaitLog("waiting: " + path)) << w.Log();
    EXPECT_FALSE(fs::exists(src + "/take.mp3"));
    // Not O_APPEND: Linux would append the patched header too.
    fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), off_t(44 + 3 * piece));
    const std::size_t rest = bytes.size() - 44 - 3 * piece;
    ASSERT_EQ(::write(fd, bytes.data() + 44 + 3 * piece, rest), ssize_t(rest));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(fs::exists(src + "/take.mp3"));
    ASSERT_EQ(::pwrite(fd, patched.data(), 44, 0), 44);
    ::close(fd);

    ASSERT_TRUE(w.WaitLog("encoded " + path)) << w.Log();
    EXPECT_NEAR(Duration(src + "/take.mp3"), 1.0, 0.1);
    const std::string decoded = d.file("take.decoded.wav");
    EXPECT_EQ(testutil::Run("mpg123 -q -w " + Sh(decoded) + " " + Sh(src + "/take.mp3")).status, 0);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_EQ(Count(w.Log(), "encoded "), 1) << w.Log();
    EXPECT_EQ(Count(w.Log(), "waiting: "), 1) << w.Log();
}

// Some recorders patch the sizes after every block, so that a crash loses little: the file
// adds up while it is still being written, and only its writer closing it says it is done.
TEST(Watch, FileWhoseSizesArePatchedAsItGrowsIsTakenWhenClosed) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();

    const std::string bytes = testutil::WavBytes(Seconds(1));
    const std::string path = src + "/rec.wav";
    const std::size_t piece = (bytes.size() - 44) / 4;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 1; i <= 4; ++i) {
        const std::size_t data = i < 4 ? i * piece : bytes.size() - 44;
        std::string header = bytes.substr(0, 44);
        PutLe32(header, 4, std::uint32_t(36 + data));
        PutLe32(header, 40, std::uint32_t(data));
        ASSERT_EQ(::pwrite(fd, bytes.data() + 44 + (i - 1) * piece,
                           44 + data - (44 + (i - 1) * piece), off_t(44 + (i - 1) * piece)),
                  ssize_t(data - (i - 1) * piece));
        ASSERT_EQ(::pwrite(fd, header.data(), 44, 0), 44);
        // Whole as far as its header goes, quiet for longer than the settle time, but open.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_FALSE(fs::exists(src + "/rec.mp3")) << "after block " << i;
    }
    ::close(fd);
    ASSERT_TRUE(w.WaitLog("encoded " + path)) << w.Log();
    EXPECT_NEAR(Duration(src + "/rec.mp3"), 1.0, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_EQ(Count(w.Log(), "encoded "), 1) << w.Log();
}

TEST(Watch, FilesItCannotTakeAreNamedOnceAndTheWatchGoesOn) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();

    WriteWav(src + "/slow.wav", Seconds(0.2, 22050));
    ASSERT_TRUE(w.WaitLog("cannot encode: " + src + "/slow.wav")) << w.Log();
    // Its MP3 cannot be written: a folder holds the name.
    fs::create_directories(src + "/blocked.mp3");
    WriteWav(src + "/blocked.wav", Seconds(0.2));
    ASSERT_TRUE(w.WaitLog("failed: ")) << w.Log();
    // The watch goes on, and says nothing more of those files while they stay as they are.
    WriteWav(src + "/good.wav", Seconds(0.2));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/good.wav")) << w.Log();
    EXPECT_TRUE(fs::is_directory(src + "/blocked.mp3"));

    // Two WAV files that give one MP3 file: the first by name owns it, as in a batch, even
    // when it comes second; the other is named, and named again when it changes, and never
    // takes the file back.
    WriteWav(src + "/twice.wav", Seconds(0.2));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/twice.wav")) << w.Log();
    WriteWav(src + "/twice.WAV", Seconds(0.5));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/twice.WAV")) << w.Log();
    const std::string skipped = "skipped: " + src + "/twice.wav: " + src +
                                "/twice.WAV is encoded into the same MP3 file " + src +
                                "/twice.mp3";
    ASSERT_TRUE(w.WaitLog(skipped)) << w.Log();
    const std::string owners = testutil::ReadFile(src + "/twice.mp3");
    EXPECT_NEAR(Duration(src + "/twice.mp3"), 0.5, 0.1);
    WriteWav(src + "/twice.wav", Seconds(0.3));
    ASSERT_TRUE(w.WaitLog(skipped, 2)) << w.Log();
    EXPECT_EQ(testutil::ReadFile(src + "/twice.mp3"), owners);

    // Changed, it is looked at again and named again.
    WriteWav(src + "/slow.wav", Seconds(0.3, 22050));
    ASSERT_TRUE(w.WaitLog("cannot encode: " + src + "/slow.wav", 2)) << w.Log();
    EXPECT_EQ(w.Stop(SIGINT), 130);
    const std::string log = w.Log();
    EXPECT_EQ(Count(log, "cannot encode: "), 2) << log;
    EXPECT_EQ(Count(log, "failed: "), 1) << log;
    EXPECT_NE(log.find("Wave file samping rate supports only"), std::string::npos) << log;
}

TEST(Watch, StopSignalsEndTheFileAtOnceAndKeepTheOldMp3) {
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 0}}) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir d;
        const std::string src = d.file("wav");
        fs::create_directories(src);
        WriteWav(src + "/long.wav", Seconds(300));
        testutil::WriteFile(src + "/long.mp3", "the MP3 made before");
        fs::last_write_time(src + "/long.mp3",
                            fs::last_write_time(src + "/long.wav") - std::chrono::hours(1));
        Watcher w(d, {src});
        // Under way: its temporary file is there.
        ASSERT_TRUE(WaitUntil([&] { return Entries(src).size() == 3; })) << w.Log();
        EXPECT_EQ(w.Stop(c.signal), c.status) << w.Log();
        EXPECT_EQ(Entries(src), (std::vector<std::string>{"long.mp3", "long.wav"})) << w.Log();
        EXPECT_EQ(testutil::ReadFile(src + "/long.mp3"), "the MP3 made before");
    }
}

TEST(Watch, EndsWhenTheFolderIsRemoved) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    fs::remove_all(src);
    EXPECT_EQ(w.Stop(0), 1) << w.Log();
    EXPECT_NE(w.Log().find("the folder is gone: " + src), std::string::npos) << w.Log();
}

// The kernel keeps a bounded queue of events; while the watch cannot read (stopped here) a
// flood of files fills it, and the WAV file written after that is found by the rescan.
TEST(Watch, OverflowOfTheEventQueueLooksAtEverythingAgain) {
    const std::string limitText = testutil::ReadFile("/proc/sys/fs/inotify/max_queued_events");
    const long limit = std::atol(limitText.c_str());
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "event queue limit " << limitText;
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    kill(w.Pid(), SIGSTOP);
    // Each file gives at least two events (made, closed).
    for (long i = 0; i < limit / 2 + 100; ++i) {
        const int fd =
            ::open((src + "/n" + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    WriteWav(src + "/late.wav", Seconds(0.3));
    kill(w.Pid(), SIGCONT);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/late.wav")) << w.Log();
    EXPECT_NE(w.Log().find("overflowed"), std::string::npos) << w.Log();
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}
