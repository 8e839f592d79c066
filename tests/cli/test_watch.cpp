// qar-cli --watch on real folders: files written at once, slowly, changed, moved in, in new
// folders; files it cannot take; the stop signals; the overflow of the event queue. Every
// wait is for an event (a line of output, a file), with generous bounds, never for time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

#include "cli/folderwatch.h"
#include "cli/mountwatch.h"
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

// Sets a file's times to `ago` before now, as if it had not been touched since. Both times,
// as touch sets them: the kernel reports a change of the modification time alone as a write.
void SetAge(const std::string& path, std::chrono::seconds ago) {
    timespec then{};
    clock_gettime(CLOCK_REALTIME, &then);
    then.tv_sec -= ago.count();
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

// A WAV file of s seconds as a recorder that crashed (or a program writing to a pipe) leaves
// it: sizes left at their maximum.
std::string OpenEndedWav(double s) {
    std::string bytes = testutil::WavBytes(Seconds(s));
    PutLe32(bytes, 4, 0xFFFFFFFF);
    PutLe32(bytes, 40, 0xFFFFFFFF);
    return bytes;
}

// Gives this test process a mount namespace of its own, so that it may mount file systems
// (CI runs as root) without touching the machine's; a qar-cli it starts afterwards shares it.
// False where that is not allowed.
bool PrivateMounts() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountTmpfs(const std::string& at, const std::string& size) {
    return mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// Unmounts what is mounted at a folder when it goes out of scope, before its TempDir.
struct Unmount {
    std::string at;
    ~Unmount() {
        while (umount2(at.c_str(), MNT_DETACH) == 0) {
        }
    }
};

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
    qar::FolderWatch watch({.subdirs = true, .pollSeconds = 0.05, .maxWatches = 1});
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

// A folder moved out of the tree takes its watches with it: what is written there later is
// not taken for a file of the tree at its old path.
TEST(FolderWatch, FolderMovedOutOfTheTreeIsNoLongerWatched) {
    TempDir d;
    const std::string root = d.file("wav");
    const std::string elsewhere = d.file("elsewhere");
    fs::create_directories(root + "/s1/below");
    fs::create_directories(elsewhere);
    qar::FolderWatch watch({.subdirs = true, .pollSeconds = 30});
    watch.Add(root);
    fs::rename(root + "/s1", elsewhere + "/s1");
    watch.ReadEvents();
    WriteWav(elsewhere + "/s1/take.wav", Seconds(0.01));
    WriteWav(elsewhere + "/s1/below/take.wav", Seconds(0.01));
    for (const qar::WatchEvent& e : watch.ReadEvents())
        EXPECT_NE(e.kind, qar::WatchEvent::Kind::Written) << e.path;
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
    // One line a file, each with its date and time (a log spans days); nothing encoded twice
    // that did not change.
    EXPECT_EQ(Count(log, "encoded "), 5) << log;
    EXPECT_EQ(Count(log, "/before.wav ->"), 1) << log;
    const std::regex line(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d encoded )");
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
    // While its writer holds it, it is not taken however quiet it is (the settle policy's
    // tests show that on a clock of their own).
    for (int i = 1; i < 3; ++i)
        ASSERT_EQ(::write(fd, bytes.data() + 44 + i * piece, piece), ssize_t(piece));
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
        // Whole as far as its header goes, but open: not taken however quiet it is (the
        // settle policy's tests show that on a clock of their own).
        ASSERT_EQ(::pwrite(fd, header.data(), 44, 0), 44);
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
    // SIGHUP stops as SIGTERM does: a closed terminal, or a service reloaded.
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 0}, Case{SIGHUP, 0}}) {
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
// flood of files fills it, and the WAV file written after that is found by the rescan, which
// also watches the folder made while events were lost.
TEST(Watch, OverflowOfTheEventQueueLooksAtEverythingAgain) {
    const std::string limitText = testutil::ReadFile("/proc/sys/fs/inotify/max_queued_events");
    const long limit = std::atol(limitText.c_str());
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "event queue limit " << limitText;
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {"-r", src});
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
    fs::create_directories(src + "/during/deep");
    kill(w.Pid(), SIGCONT);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/late.wav")) << w.Log();
    EXPECT_NE(w.Log().find("overflowed"), std::string::npos) << w.Log();
    WriteWav(src + "/during/deep/after.wav", Seconds(0.3));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/during/deep/after.wav")) << w.Log();
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// The watched folder renamed away, or renamed and replaced by a link to it: what is put there
// afterwards would never be taken, so the watch says so and ends (its service starts it again
// on what the path names now).
TEST(Watch, EndsWhenTheFolderIsMovedOrReplacedByALink) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "replaced by a link" : "renamed");
        TempDir d;
        const std::string src = d.file("wav");
        fs::create_directories(src);
        Watcher w(d, {src});
        ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
        fs::rename(src, src + ".old");
        if (link)
            fs::create_directory_symlink(src + ".old", src);
        EXPECT_EQ(w.Stop(0), 1) << w.Log();
        EXPECT_NE(w.Log().find("the folder was moved or renamed: " + src), std::string::npos)
            << w.Log();
    }
}

// A renamed subfolder keeps the watches of every folder below it under the new path, and a
// folder made below it afterwards is watched too.
TEST(Watch, RenamedSubfolderKeepsTheFoldersBelowIt) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src + "/s1/x");
    Watcher w(d, {"-r", src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    fs::rename(src + "/s1", src + "/s2");
    fs::create_directories(src + "/s2/x/y");
    WriteWav(src + "/s2/x/y/deep.wav", Seconds(0.3));
    WriteWav(src + "/s2/x/two.wav", Seconds(0.4));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/s2/x/y/deep.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/s2/x/two.wav")) << w.Log();
    EXPECT_NEAR(Duration(src + "/s2/x/y/deep.mp3"), 0.3, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// A hard or symbolic link gets no close event after it is made: it is whole as it arrives.
TEST(Watch, TakesFilesThatArriveAsLinks) {
    TempDir d;
    const std::string src = d.file("wav");
    const std::string elsewhere = d.file("elsewhere");
    fs::create_directories(src);
    fs::create_directories(elsewhere);
    WriteWav(elsewhere + "/hard.wav", Seconds(0.3));
    WriteWav(elsewhere + "/soft.wav", Seconds(0.4));
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    fs::create_hard_link(elsewhere + "/hard.wav", src + "/hard.wav");
    fs::create_symlink(elsewhere + "/soft.wav", src + "/soft.wav");
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/hard.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/soft.wav")) << w.Log();
    EXPECT_NEAR(Duration(src + "/hard.mp3"), 0.3, 0.1);
    EXPECT_NEAR(Duration(src + "/soft.mp3"), 0.4, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// An older take put over a WAV file whose MP3 is newer, by the tools that keep its time: the
// MP3 would keep the other recording if the times decided.
TEST(Watch, AnOlderTakePutOverAFileIsEncodedWhateverItsTime) {
    TempDir d;
    const std::string src = d.file("wav");
    const std::string elsewhere = d.file("elsewhere");
    fs::create_directories(src);
    fs::create_directories(elsewhere);
    const char* const tools[] = {"mv", "cp -p", "rsync -a"};
    for (int i = 0; i < 3; ++i) {
        const std::string take = src + "/take" + std::to_string(i);
        WriteWav(take + ".wav", Seconds(0.3));
        testutil::WriteFile(take + ".mp3", "the MP3 of another take");
        SetAge(take + ".wav", std::chrono::hours(1));
    }
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tools[i]);
        const std::string take = src + "/take" + std::to_string(i);
        const std::string old = elsewhere + "/old" + std::to_string(i) + ".wav";
        WriteWav(old, Seconds(0.5 + 0.2 * i));
        SetAge(old, std::chrono::hours(24));
        ASSERT_EQ(
            testutil::Run(std::string(tools[i]) + " " + Sh(old) + " " + Sh(take + ".wav")).status,
            0);
        ASSERT_TRUE(w.WaitLog("encoded " + take + ".wav")) << w.Log();
        EXPECT_NEAR(Duration(take + ".mp3"), 0.5 + 0.2 * i, 0.1);
    }
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// A closed file whose header never comes to add up (a crashed recorder, a program that wrote
// to a pipe) is taken as it is: at the start as a normal run takes it, later once it has
// stayed unchanged for the grace time, as its time says (set back here, not waited for).
TEST(Watch, FileWhoseHeaderNeverAddsUpIsTakenAfterTheGraceTime) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    testutil::WriteFile(src + "/crashed.wav", OpenEndedWav(0.6));
    SetAge(src + "/crashed.wav", std::chrono::hours(1));
    // Just written, and closed: at the start the watch takes what a normal run takes.
    testutil::WriteFile(src + "/fresh.wav", OpenEndedWav(0.7));
    // But not while its writer still holds it open.
    testutil::WriteFile(src + "/held.wav", OpenEndedWav(0.5));
    const int held = ::open((src + "/held.wav").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/crashed.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/fresh.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    ASSERT_TRUE(w.WaitLog("waiting: " + src + "/held.wav")) << w.Log();
    ::close(held);
    EXPECT_FALSE(fs::exists(src + "/held.mp3"));
    EXPECT_NEAR(Duration(src + "/crashed.mp3"), 0.6, 0.1);
    EXPECT_NEAR(Duration(src + "/fresh.mp3"), 0.7, 0.1);

    testutil::WriteFile(src + "/piped.wav", OpenEndedWav(0.8));
    ASSERT_TRUE(w.WaitLog("waiting: " + src + "/piped.wav")) << w.Log();
    EXPECT_FALSE(fs::exists(src + "/piped.mp3"));
    SetAge(src + "/piped.wav", std::chrono::seconds(61));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/piped.wav")) << w.Log();
    EXPECT_NEAR(Duration(src + "/piped.mp3"), 0.8, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    // Taken at once, not after the grace time.
    EXPECT_EQ(Count(w.Log(), "waiting: " + src + "/fresh.wav"), 0) << w.Log();
}

// Disk full is a failure that passes: the file is named once and tried again until it goes.
TEST(Watch, FailureThatCanPassIsTriedAgain) {
    if (!PrivateMounts())
        GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
    TempDir d;
    const std::string src = d.file("wav");
    const std::string out = d.file("out");
    fs::create_directories(src);
    fs::create_directories(out);
    ASSERT_TRUE(MountTmpfs(out, "16k")) << std::strerror(errno);
    Unmount unmount{out};
    Watcher w(d, {"--poll", "0.2", "-o", out, src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    WriteWav(src + "/long.wav", Seconds(4));
    ASSERT_TRUE(w.WaitLog("tried again")) << w.Log();
    EXPECT_NE(w.Log().find(std::strerror(ENOSPC)), std::string::npos) << w.Log();
    ASSERT_EQ(mount("tmpfs", out.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/long.wav")) << w.Log();
    EXPECT_NEAR(Duration(out + "/long.mp3"), 4, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_EQ(Count(w.Log(), "failed: "), 1) << w.Log();
}

// A failed file that is being written again waits for its writer, retries or not: the
// retry that the folder's change brings (b, after a in the one retry) leaves it alone.
TEST(Watch, RetryLeavesAFileBeingWrittenToItsWriter) {
    if (!PrivateMounts())
        GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    ASSERT_TRUE(MountTmpfs(src, "2m")) << std::strerror(errno);
    Unmount unmount{src};
    WriteWav(src + "/a.wav", Seconds(4));
    WriteWav(src + "/b.wav", Seconds(4));
    {
        // The rest of the disk taken: no MP3 fits.
        std::ofstream filler(src + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    // No timed retries: only the change of the folder brings one.
    Watcher w(d, {"--poll", "3600", src});
    ASSERT_TRUE(w.WaitLog("tried again", 2)) << w.Log();
    // Rewritten in place, same length: whole as far as its header goes, but open.
    const std::string bytes = testutil::ReadFile(src + "/a.wav");
    const int fd = ::open((src + "/a.wav").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data() + 2000, 100, 2000), 100);
    ASSERT_EQ(mount("tmpfs", src.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0)
        << std::strerror(errno);
    fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/b.wav")) << w.Log();
    EXPECT_EQ(Count(w.Log(), "encoded " + src + "/a.wav"), 0) << w.Log();
    ::close(fd);
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/a.wav")) << w.Log();
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// A card or stick unmounted and mounted again at the watched folder: the watch waits and
// then takes what the new file system holds and what arrives on it.
TEST(Watch, FolderUnmountedAndMountedAgain) {
    if (!PrivateMounts())
        GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
    TempDir d;
    const std::string src = d.file("card");
    fs::create_directories(src);
    ASSERT_TRUE(MountTmpfs(src, "8m")) << std::strerror(errno);
    Unmount unmount{src};
    Watcher w(d, {"-r", src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    WriteWav(src + "/first.wav", Seconds(0.3));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/first.wav")) << w.Log();
    ASSERT_EQ(umount(src.c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(w.WaitLog("unmounted: " + src)) << w.Log();
    // The next card already holds a take, in a folder.
    const std::string card = d.file("card2");
    fs::create_directories(card);
    ASSERT_TRUE(MountTmpfs(card, "8m")) << std::strerror(errno);
    Unmount unmountCard{card};
    fs::create_directories(card + "/day");
    WriteWav(card + "/day/there.wav", Seconds(0.4));
    SetAge(card + "/day/there.wav", std::chrono::hours(1));
    ASSERT_EQ(mount(card.c_str(), src.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_TRUE(w.WaitLog("mounted: " + src)) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/day/there.wav")) << w.Log();
    WriteWav(src + "/day/new.wav", Seconds(0.5));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/day/new.wav")) << w.Log();
    EXPECT_NEAR(Duration(src + "/day/new.mp3"), 0.5, 0.1);
    // A bind mount ends without its file system: only the mount table tells.
    ASSERT_EQ(umount(src.c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(w.WaitLog("unmounted: " + src, 2)) << w.Log();
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_EQ(w.Log().find("gone"), std::string::npos) << w.Log();
    EXPECT_EQ(Count(w.Log(), "unmounted: "), 2) << w.Log();
}

TEST(MountWatch, MountPointsOfTheTableAndThoseAroundAFolder) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:35 / /media/u/My\\040Card rw - vfat /dev/sdb1 rw\n"
        "41 22 0:36 / /home/u/rec/live rw - tmpfs tmpfs rw\n"
        "42 22 0:37 / /home/u/record rw - tmpfs tmpfs rw\n"
        "43 22 0:38 / /home/u/rec rw - tmpfs tmpfs rw";
    const auto points = qar::MountPoints(table);
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/u/My Card", "/home/u/rec/live",
                                                "/home/u/record", "/home/u/rec"}));
    // Above, at and below the folder; not a name that merely begins like it.
    EXPECT_EQ(qar::MountsAround(points, "/home/u/rec"),
              (std::vector<std::string>{"/", "/home/u/rec", "/home/u/rec/live"}));
    EXPECT_EQ(qar::MountsAround(points, "/media/u/My Card/DCIM"),
              (std::vector<std::string>{"/", "/media/u/My Card"}));
}

// What is named *.wav but cannot be a sound file is named once, as a normal run counts it.
TEST(Watch, NamesOnceWhatIsNoFile) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    ASSERT_EQ(mkfifo((src + "/before.wav").c_str(), 0644), 0);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    ASSERT_EQ(mkfifo((src + "/pipe.wav").c_str(), 0644), 0);
    fs::create_symlink(d.file("nowhere.wav"), src + "/dangling.wav");
    ASSERT_TRUE(w.WaitLog("cannot encode: " + src + "/before.wav: not a regular file")) << w.Log();
    ASSERT_TRUE(w.WaitLog("cannot encode: " + src + "/pipe.wav: not a regular file")) << w.Log();
    ASSERT_TRUE(w.WaitLog("cannot encode: " + src + "/dangling.wav: a symbolic link to nothing"))
        << w.Log();
    WriteWav(src + "/good.wav", Seconds(0.2));
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/good.wav")) << w.Log();
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_EQ(Count(w.Log(), "cannot encode: "), 3) << w.Log();
}

// A temporary file that a killed watch left is cleared at the start, not when something is
// next encoded into its folder.
TEST(Watch, ClearsLeftoversOfAKilledWatchAtTheStart) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src + "/sub");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string leftover = src + "/sub/.take.mp3." + host + ".aB3dE9.part";
    testutil::WriteFile(leftover, "");
    Watcher w(d, {"-r", src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(w.Stop(SIGTERM), 0);
}

// A WAV file removed, or rewritten, while its encoding runs: said as such, not as the
// library's reason (a file not found, one that ended early); the rewritten one is encoded
// again.
TEST(Watch, FileRemovedOrRewrittenWhileEncodedIsSaidSo) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    Watcher w(d, {src});
    ASSERT_TRUE(w.WaitLog("watching")) << w.Log();
    const auto encoding = [&] {
        for (const std::string& name : Entries(src)) {
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
                return true;
        }
        return false;
    };
    WriteWav(src + "/gone.wav", Seconds(300));
    ASSERT_TRUE(WaitUntil(encoding)) << w.Log();
    fs::remove(src + "/gone.wav");
    ASSERT_TRUE(w.WaitLog("failed: " + src + "/gone.wav: it was removed while it was encoded"))
        << w.Log();

    WriteWav(src + "/again.wav", Seconds(300));
    ASSERT_TRUE(WaitUntil(encoding)) << w.Log();
    WriteWav(src + "/again.wav", Seconds(0.5));
    ASSERT_TRUE(w.WaitLog("changed while it was encoded: " + src + "/again.wav")) << w.Log();
    ASSERT_TRUE(w.WaitLog("encoded " + src + "/again.wav")) << w.Log();
    EXPECT_NEAR(Duration(src + "/again.mp3"), 0.5, 0.1);
    EXPECT_EQ(w.Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(src + "/gone.mp3"));
}
