// qar-cli end to end: the real program on folders made here, its MP3 files judged by ffprobe
// and md5sum, its options parsed by the real parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "cli/clioptions.h"
#include "cli/progressline.h"
#include "clitestutil.h"
#include "fatmount.h"
#include "testutil.h"

using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteWav;

namespace {

namespace fs = std::filesystem;

// Runs qar-cli with a settings store of its own, its words in Japanese unless env (shell
// assignments such as "LANG=en_US.UTF-8") says otherwise.
testutil::RunResult Cli(const TempDir& home, const std::string& args, bool withStderr = true,
                        const std::string& env = "QAR_LANG=ja") {
    return testutil::Run("XDG_CONFIG_HOME=" + Sh(home.file("config")) + " XDG_DATA_HOME=" +
                             Sh(home.file("data")) + " " + env + " " + Sh(QAR_CLI) + " " + args,
                         withStderr);
}

void SetMtime(const std::string& path, time_t when) {
    timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

std::string Md5(const std::string& path) {
    return testutil::Run("md5sum < " + Sh(path) + " | cut -d' ' -f1").out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

WavSpec Short(int rate = 44100, int bits = 16) {
    WavSpec w = clitest::Seconds(0.25, rate);
    w.bits = bits;
    return w;
}

}  // namespace

TEST(CliOptions, ParsesWhatItDocuments) {
    struct Case {
        std::vector<std::string> args;
        qar::CliParse result;
    };
    const Case cases[] = {
        {{"dir"}, qar::CliParse::Run},
        {{"-r", "--all", "-o", "out", "-b", "192", "--mode", "speed", "--stereo", "ms", "--vbr",
          "off", "--bitcut", "auto", "--jobs", "3", "--threads", "2", "dir"},
         qar::CliParse::Run},
        {{"--out=out", "-b320", "-j2", "--", "-dir-with-dash"}, qar::CliParse::Run},
        {{"--help"}, qar::CliParse::Help},
        {{"--version"}, qar::CliParse::Version},               // no folder needed
        {{}, qar::CliParse::Error},                            // no folder
        {{"a", "b"}, qar::CliParse::Error},                    // two folders
        {{"--mode", "fast", "d"}, qar::CliParse::Error},       // not a mode
        {{"--vbr", "6", "d"}, qar::CliParse::Error},           // level out of range
        {{"--bitcut", "5", "d"}, qar::CliParse::Error},        // 5 is spelled auto
        {{"-b", "x", "d"}, qar::CliParse::Error},              // not a number
        {{"-b", "100", "d"}, qar::CliParse::Error},            // no MP3 has it
        {{"-b", "144", "d"}, qar::CliParse::Error},            // not from 32-48 kHz input
        {{"-b", "0", "d"}, qar::CliParse::Error},              //
        {{"-b", "32", "--json", "d"}, qar::CliParse::Run},     //
        {{"--list", "--json", "d"}, qar::CliParse::Run},       // one thing
        {{"--json", "--dry-run", "d"}, qar::CliParse::Error},  // two actions
        {{"--jobs", "0", "d"}, qar::CliParse::Error},          // no jobs
        {{"--threads", "0", "d"}, qar::CliParse::Error},       // no threads
        {{"--shard", "3/2", "d"}, qar::CliParse::Error},       // K > N
        {{"--list", "--dry-run", "d"}, qar::CliParse::Error},  // two actions
        {{"--frobnicate", "d"}, qar::CliParse::Error},         // unknown
        {{"-o"}, qar::CliParse::Error},                        // missing value
        {{"--watch", "-r", "--settle", "0.2", "--poll=2", "d"}, qar::CliParse::Run},
        {{"--watch", "--settle", "0", "d"}, qar::CliParse::Error},   // too short
        {{"--watch", "--poll", "nan", "d"}, qar::CliParse::Error},   // not a number
        {{"--settle", "1", "d"}, qar::CliParse::Error},              // no --watch
        {{"--watch", "--dry-run", "d"}, qar::CliParse::Error},       // encodes or prints
        {{"--watch", "--shard", "1/2", "d"}, qar::CliParse::Error},  // shards a fixed list
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"qar-cli"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        testutil::Argv argv(storage);
        qar::CliOptions o;
        std::string error;
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(qar::ParseCliOptions(argv.argc(), argv.argv(), o, error), c.result);
        if (c.result == qar::CliParse::Error) {
            EXPECT_FALSE(error.empty());
        }
    }
    // Values land where they belong.
    testutil::Argv argv(
        {"qar-cli", "--stereo", "joint", "--bitcut", "auto", "--vbr", "off", "--", "-x"});
    qar::CliOptions o;
    std::string error;
    ASSERT_EQ(qar::ParseCliOptions(argv.argc(), argv.argv(), o, error), qar::CliParse::Run);
    EXPECT_EQ(o.stereo, 1);
    EXPECT_EQ(o.bitcut, 5);
    EXPECT_EQ(o.vbr, 0);
    EXPECT_EQ(o.folder, "-x");
}

TEST(CliProgress, LineShowsCountsTimesAndFiles) {
    qar::BatchProgress p;
    p.done = 2;
    p.total = 8;
    p.fraction = 0.25;
    p.running = {{"a.wav", 40}, {"live/b.wav", 10}};
    const std::string line = qar::FormatProgressLine(p, 30, 200);
    EXPECT_EQ(line, "2/8 files   25%  00:30 elapsed  01:30 left  a.wav 40%, live/b.wav 10%");
    EXPECT_EQ(qar::FormatProgressLine(p, 30, 20).size(), 20u);
    p.fraction = 0;
    EXPECT_NE(qar::FormatProgressLine(p, 1, 200).find("--:-- left"), std::string::npos);
    EXPECT_EQ(qar::FormatClock(3725), "1:02:05");
}

TEST(Cli, ListsRowsAsSevenTabSeparatedColumnsInScanOrder) {
    TempDir d;
    const fs::path src = d.path() / "wav";
    fs::create_directories(src / "live");
    WriteWav((src / "b.wav").string(), Short());
    WriteWav((src / "A.WAV").string(), Short(22050, 8));
    WriteWav((src / "live" / "c.wav").string(), Short());
    testutil::WriteFile((src / "b.mp3").string(), std::string(2048, 'x'));
    const auto r = Cli(d, "--list -r " + Sh(src.string()), false);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> names;
    for (const std::string& l : lines) {
        EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 6) << l;
        names.push_back(l.substr(0, l.find('\t')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.WAV", "b.wav", "../live/c.wav"}));
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t', 6)), "A.WAV\t22K 8bit stereo");
    EXPECT_NE(lines[1].find("\tb.mp3\t2K\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\t(none)\t\t"), std::string::npos) << lines[2];
}

TEST(Cli, EncodesOnlyMissingOrOlderMp3sAndReportsBadFormats) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/new.wav", Short());       // no MP3 yet: chosen
    WriteWav(src + "/stale.wav", Short());     // MP3 older: chosen
    WriteWav(src + "/fresh.wav", Short());     // MP3 newer: left alone
    WriteWav(src + "/low.wav", Short(22050));  // cannot be encoded: named, not chosen
    testutil::WriteFile(src + "/stale.mp3", "old");
    testutil::WriteFile(src + "/fresh.mp3", "keep");
    SetMtime(src + "/stale.mp3", 1000000000);
    SetMtime(src + "/fresh.wav", 1000000000);

    const auto dry = Cli(d, "--dry-run " + Sh(src), false);
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, src + "/new.wav -> " + src + "/new.mp3\n" + src + "/stale.wav -> " + src +
                           "/stale.mp3\n");

    const auto r = Cli(d, Sh(src));
    EXPECT_EQ(r.status, 0) << r.out;
    // Not chosen, so not named on every run: one line says how many there are.
    EXPECT_EQ(r.out.find("low.wav"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 file cannot be encoded; --list shows it"), std::string::npos) << r.out;
    EXPECT_EQ(testutil::ReadFile(src + "/fresh.mp3"), "keep");
    for (const char* name : {"new.mp3", "stale.mp3"}) {
        const auto probe = testutil::Run(
            "ffprobe -v error -show_entries stream=codec_name,sample_rate "
            "-of csv=p=0 " +
            Sh(src + "/" + name));
        EXPECT_EQ(probe.out, "mp3,44100\n") << name;
    }
    EXPECT_FALSE(fs::exists(src + "/low.mp3"));

    // --all takes every row: the 22.05 kHz file is now chosen, so it fails the run.
    const auto all = Cli(d, "--all --dry-run " + Sh(src));
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find("skipped: " + src + "/low.wav: Wave file samping rate"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("fresh.wav -> "), std::string::npos);
}

TEST(Cli, RelativeFoldersAreTakenFromWhereItRuns) {
    TempDir d;
    fs::create_directories(d.file("wav"));
    WriteWav(d.file("wav/a.wav"), Short());
    const auto r = testutil::Run("cd " + Sh(d.path().string()) + " && XDG_CONFIG_HOME=config " +
                                     Sh(QAR_CLI) + " -q -o mp3 wav",
                                 true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(d.file("mp3/a.mp3")));
}

TEST(Cli, OutputFolderKeepsTheSubfolders) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src + "/live/x");
    WriteWav(src + "/live/x/take.wav", Short());
    const auto r = Cli(d, "-q -r -o " + Sh(d.file("mp3")) + " " + Sh(src));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(d.file("mp3/live/x/take.mp3")));
    EXPECT_EQ(r.out, "");  // quiet
}

TEST(Cli, SameFilesWhateverTheNumberOfJobs) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    for (int i = 0; i < 4; ++i) {
        WavSpec w = Short();
        w.freq = 300 + 100 * i;
        w.channels = 1 + i % 2;
        WriteWav(src + "/f" + std::to_string(i) + ".wav", w);
    }
    ASSERT_EQ(Cli(d, "-q -j 1 --vbr 4 -o " + Sh(d.file("one")) + " " + Sh(src)).status, 0);
    ASSERT_EQ(Cli(d, "-q -j 3 --vbr 4 -o " + Sh(d.file("three")) + " " + Sh(src)).status, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string n = "/f" + std::to_string(i) + ".mp3";
        ASSERT_TRUE(fs::exists(d.file("one") + n));
        EXPECT_EQ(Md5(d.file("one") + n), Md5(d.file("three") + n)) << n;
    }
}

std::string Sha256(const std::string& path) {
    return testutil::Run("sha256sum < " + Sh(path) + " | cut -d' ' -f1").out;
}

// A file of several chunks gives the same bytes whatever the threads, the jobs, and where it
// stands in its batch: alone with 1, 2, 3 and 8 threads, and in the middle of a batch of three
// with one job and with two (whose default threads differ again).
TEST(Cli, SameBytesWhateverTheThreadsAndJobs) {
    TempDir d;
    const std::string alone = d.file("alone");
    const std::string batch = d.file("batch");
    fs::create_directories(alone);
    fs::create_directories(batch);
    // Three minutes, four chunks: pink noise under a chord, so that the frames differ in size
    // and window and the seams have to be searched for.
    const std::string wav = alone + "/long.wav";
    ASSERT_EQ(testutil::Run("sox -q -n -r 44100 -c 2 -b 16 " + Sh(wav) +
                            " synth 180 pinknoise synth sine mix 220 sine mix 277 vol 0.4")
                  .status,
              0);
    fs::copy_file(wav, batch + "/b.wav");
    WriteWav(batch + "/a.wav", Short());
    WriteWav(batch + "/c.wav", Short());
    const std::string settings = "-q --all --mode speed --vbr off ";
    std::vector<std::pair<std::string, std::string>> runs;  // options, the MP3 made
    for (const char* threads : {"1", "2", "3", "8"}) {
        const std::string out = d.file(std::string("t") + threads);
        runs.push_back(
            {"-j 1 --threads " + std::string(threads) + " -o " + Sh(out) + " " + Sh(alone),
             out + "/long.mp3"});
    }
    for (const char* jobs : {"1", "2"}) {
        const std::string out = d.file(std::string("j") + jobs);
        runs.push_back(
            {"-j " + std::string(jobs) + " -o " + Sh(out) + " " + Sh(batch), out + "/b.mp3"});
    }
    std::string first;
    for (const auto& [options, mp3] : runs) {
        const testutil::RunResult r = Cli(d, settings + options);
        ASSERT_EQ(r.status, 0) << options << "\n" << r.out;
        const std::string sum = Sha256(mp3);
        if (first.empty())
            first = sum;
        EXPECT_EQ(sum, first) << options;
    }
    // The stream is whole: every sample of the input comes back.
    const std::string pcm = testutil::Run("mpg123 -q -s " + Sh(runs[0].second)).out;
    EXPECT_EQ(pcm.size(), fs::file_size(wav) - 44);
}

TEST(Cli, ExitStatusAndMessagesForBadUse) {
    TempDir d;
    auto r = Cli(d, Sh(d.file("missing")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("not a folder"), std::string::npos);
    r = Cli(d, "--bogus " + Sh(d.path().string()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--help"), std::string::npos);
    r = Cli(d, "--help", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: qar-cli"), std::string::npos);
    // A file the library cannot read fails the run and is named with the reason.
    testutil::WriteFile(d.file("bad.wav"), "RIFF....WAVEfmt nonsense");
    r = Cli(d, "--all " + Sh(d.path().string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("bad.wav"), std::string::npos) << r.out;
}

TEST(Cli, SavedOptionsBecomeTheDefaults) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/a.wav", Short());
    ASSERT_EQ(Cli(d, "-q --save -b 64 --vbr off --mode quality --dry-run " + Sh(src)).status, 0);
    const std::string conf = testutil::ReadFile(d.file("config/lomu-dar/qar.conf"));
    EXPECT_NE(conf.find("bitrate=64"), std::string::npos) << conf;
    EXPECT_NE(conf.find("vbr=0"), std::string::npos) << conf;
    ASSERT_EQ(Cli(d, "-q " + Sh(src)).status, 0);
    const auto probe = testutil::Run("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " +
                                     Sh(src + "/a.mp3"));
    EXPECT_EQ(probe.out, "64000\n");
}

TEST(Cli, PlaylistIsWrittenAndItsPathPrinted) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/a.wav", Short());
    WriteWav(src + "/b.wav", Short());
    const auto r = Cli(d, "--playlist-with-wav " + Sh(src), false);
    ASSERT_EQ(r.status, 0);
    const std::string path = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(testutil::ReadFile(path),
              src + "/a.wav\r\n" + src + "/a.mp3\r\n" + src + "/b.wav\r\n" + src + "/b.mp3\r\n");
    fs::create_directories(d.file("config"));
    const auto none = Cli(d, "--playlist " + Sh(d.file("config")));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no mp3 file"), std::string::npos);
}

TEST(Cli, CtrlCStopsCleanlyKeepingFinishedFiles) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec small = Short();
    WriteWav(src + "/a.wav", small);
    WavSpec big;
    big.frames = 44100L * 120;  // long enough to be caught in the middle
    WriteWav(src + "/b.wav", big);
    const std::string out = d.file("out.txt");
    const pid_t pid = clitest::StartCli(d, {"-j", "1", "--vbr", "off", src}, out);
    // Wait until the second file is under way: its temporary file shows up.
    const bool started = clitest::WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(src)) {
            if (e.path().filename().string().find("b.mp3") != std::string::npos &&
                fs::exists(src + "/a.mp3"))
                return true;
        }
        return false;
    });
    if (!started) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << testutil::ReadFile(out);
    EXPECT_TRUE(fs::exists(src + "/a.mp3"));
    EXPECT_EQ(testutil::Entries(src), (std::vector<std::string>{"a.mp3", "a.wav", "b.wav"}));
}

TEST(Cli, ProgressOnATerminalPlainLinesOtherwise) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec w;
    w.frames = 44100 * 3;
    WriteWav(src + "/a.wav", w);
    const std::string cli = "XDG_CONFIG_HOME=" + Sh(d.file("config")) + " " + Sh(QAR_CLI) + " -o " +
                            Sh(d.file("o1")) + " " + Sh(src);
    // script(1) gives the program a terminal.
    const auto tty = testutil::Run("script -qec " + Sh(cli) + " /dev/null");
    EXPECT_EQ(tty.status, 0);
    EXPECT_NE(tty.out.find("\r\033[K1/1 files  100%"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" left"), std::string::npos);
    const auto plain = Cli(d, "-o " + Sh(d.file("o2")) + " " + Sh(src), false);
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);
    EXPECT_EQ(
        plain.out.rfind("settings: 128 kbps(可変 3), joint stereo, quality mode, bit "
                        "saving 3\nencoded " +
                            src + "/a.wav -> " + d.file("o2") + "/a.mp3\n1 of 1 files encoded in ",
                        0),
        0u)
        << plain.out;
}

TEST(Cli, GnuParallelRecipeSharesOneBatch) {
    // The README's recipe, on this machine alone: four shards run by GNU parallel.
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src + "/sub");
    // WAV files from the past: an MP3 written in the same second counts as out of date.
    for (int i = 0; i < 5; ++i) {
        WriteWav(src + "/sub/t" + std::to_string(i) + ".wav", Short());
        SetMtime(src + "/sub/t" + std::to_string(i) + ".wav", 1000000000);
    }
    WriteWav(src + "/top.wav", Short());
    SetMtime(src + "/top.wav", 1000000000);
    // As in the README, with this machine (":") as the only host, two shards at a time.
    const std::string cmd = "seq 1 4 | HOME=" + Sh(d.path().string()) +
                            " XDG_CONFIG_HOME=" + Sh(d.file("config")) +
                            " parallel --will-cite -S 2/: " + Sh(QAR_CLI) +
                            " -q -j 1 -r --shard {}/4 -o " + Sh(d.file("mp3")) + " " + Sh(src);
    const auto r = testutil::Run(cmd, true);
    EXPECT_EQ(r.status, 0) << r.out;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(fs::exists(d.file("mp3/sub/t" + std::to_string(i) + ".mp3"))) << i;
    EXPECT_TRUE(fs::exists(d.file("mp3/top.mp3")));
    // Nothing is left to do afterwards.
    EXPECT_EQ(Cli(d, "--dry-run -r -o " + Sh(d.file("mp3")) + " " + Sh(src), false).out, "");
}

TEST(Cli, ClosedOutputStopsCleanly) {
    // qar-cli ... | head: once the reader is gone the run stops as for Ctrl-C, leaving no
    // half-written file, instead of dying of SIGPIPE in the middle.
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec w;
    w.frames = 44100L * 20;
    for (const char* name : {"a", "b", "c", "d"})
        WriteWav(src + "/" + name + ".wav", w);
    const auto r =
        testutil::Run("bash -c " + Sh("XDG_CONFIG_HOME=" + Sh(d.file("config")) + " " +
                                      Sh(QAR_CLI) + " -j 1 --vbr off " + Sh(src) +
                                      " | head -c 1 >/dev/null; " + "echo ${PIPESTATUS[0]}"));
    EXPECT_EQ(r.out, "1\n");
    for (const auto& e : fs::directory_iterator(src))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    EXPECT_TRUE(fs::exists(src + "/a.mp3"));
}

TEST(Cli, FolderThatCannotBeEnteredIsRefused) {
    // Readable but not searchable for an ordinary user: the scan would fall back to the
    // current folder, and a batch must not encode that instead.
    TempDir d;
    fs::permissions(d.path(), fs::perms::all, fs::perm_options::replace);
    const std::string here = d.file("here");
    const std::string closed = d.file("closed");
    fs::create_directories(here);
    fs::create_directories(closed);
    WriteWav(here + "/here.wav", Short());
    WriteWav(closed + "/inside.wav", Short());
    fs::permissions(here, fs::perms::all, fs::perm_options::replace);
    fs::permissions(closed, fs::perms(0744), fs::perm_options::replace);
    const auto r =
        testutil::Run("cd " + Sh(here) + " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                          Sh(QAR_CLI) + " --dry-run --all " + Sh(closed),
                      true);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("cannot enter folder: " + closed + ": Permission denied"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("here.wav"), std::string::npos) << r.out;
}

// The kernel's own file systems are passed by on purpose, and said so in plain words.
TEST(Cli, KernelFileSystemIsNamedForWhatItIs) {
    const auto r = testutil::Run(Sh(QAR_CLI) + " --dry-run --all /proc", true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot read folder: /proc: a file system of the kernel, not read"),
              std::string::npos)
        << r.out;
}

TEST(Cli, TakesEveryFilePastTheWindowsRowLimit) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec tiny = Short();
    tiny.frames = 10;
    const std::string bytes = testutil::WavBytes(tiny);
    char name[32];
    for (int i = 0; i < 3005; ++i) {
        std::snprintf(name, sizeof name, "/t%04d.wav", i);
        testutil::WriteFile(src + name, bytes);
    }
    const auto r = Cli(d, "--dry-run " + Sh(src));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Too many"), std::string::npos);
    const auto lines = Lines(r.out);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find(" -> ") != std::string::npos; }),
        3005);
    EXPECT_NE(r.out.find("/t3004.wav -> "), std::string::npos);
}

TEST(Cli, BitrateIsCheckedBeforeAnythingIsStored) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/a.wav", Short());
    const std::string conf = d.file("config/lomu-dar/qar.conf");
    auto r = Cli(d, "-b 100 --save --dry-run " + Sh(src));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("-b takes an MP3 bitrate"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" -> "), std::string::npos) << r.out;
    EXPECT_EQ(testutil::ReadFile(conf).find("bitrate"), std::string::npos);
    // One stored earlier (by hand, or by an older qar-cli) stops the run before it starts.
    fs::create_directories(d.file("config/lomu-dar"));
    testutil::WriteFile(conf, "[Option]\nbitrate=100\n");
    r = Cli(d, "--dry-run " + Sh(src));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("the stored bitrate 100 is not an MP3 bitrate"), std::string::npos)
        << r.out;
    EXPECT_EQ(Cli(d, "-b 160 --dry-run " + Sh(src)).status, 0);
    EXPECT_EQ(Cli(d, "--list " + Sh(src)).status, 0);  // listing encodes nothing
}

TEST(Cli, SettingsInForceAndTheStoredDefaultsAreShown) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/a.wav", Short());
    // The stored defaults turn variable bitrate on, so -b is only its cap: said so.
    auto r = Cli(d, "-b 320 --dry-run " + Sh(src));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("settings: 320 kbps(可変 3), joint stereo, quality mode, bit saving 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("-b 320 is the highest bitrate it may use, not a constant one; add "
                         "--vbr off for a constant 320 kbit/s"),
              std::string::npos)
        << r.out;
    r = Cli(d, "-b 320 --vbr off --stereo stereo --mode speed --dry-run " + Sh(src));
    EXPECT_NE(r.out.find("settings: 320 kbps, stereo, speed mode\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    // Normal mode encodes with variable bitrate whatever --vbr says, and the line says so.
    r = Cli(d, "-b 128 --vbr off --bitcut off --mode normal --dry-run " + Sh(src));
    EXPECT_NE(r.out.find("settings: 128 kbps(可変 1), joint stereo, normal mode, bit saving off\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("note: normal mode always encodes with variable bitrate"),
              std::string::npos)
        << r.out;
    // The line's words follow the window's language rule: QAR_LANG, else the locale.
    const struct {
        const char* env;
        const char* line;
    } kLanguages[] = {
        {"QAR_LANG=en LANG=ja_JP.UTF-8", "settings: 320 kbps(VBR 3), joint stereo"},
        {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8", "settings: 320 kbps(VBR 3), joint stereo"},
        {"LC_ALL= LC_MESSAGES=ja_JP.UTF-8 LANG=en_US.UTF-8", "settings: 320 kbps(可変 3), joint"},
        {"QAR_LANG=fr LC_ALL=C", "settings: 320 kbps(VBR 3), joint stereo"},
    };
    for (const auto& c : kLanguages) {
        r = Cli(d, "-b 320 --dry-run " + Sh(src), true, std::string("QAR_LANG= ") + c.env);
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.env << "\n" << r.out;
    }
    // Standard output keeps only the jobs.
    EXPECT_EQ(Lines(Cli(d, "-b 320 --dry-run " + Sh(src), false).out).size(), 1u);

    auto help = Cli(d, "--help").out;
    EXPECT_NE(help.find("[stored: 128]"), std::string::npos) << help;
    EXPECT_NE(help.find("--vbr LEVEL        off | 1..5  (variable bitrate; 5 is the best)  "
                        "[stored: 3]"),
              std::string::npos)
        << help;
    ASSERT_EQ(Cli(d, "-q --save -b 192 --mode speed --vbr off --dry-run " + Sh(src)).status, 0);
    help = Cli(d, "--help").out;
    EXPECT_NE(help.find("[stored: 192]"), std::string::npos) << help;
    EXPECT_NE(help.find("normal | speed  [stored: speed]"), std::string::npos) << help;
    EXPECT_NE(help.find("[stored: off]"), std::string::npos) << help;
}

TEST(Cli, NamesWithControlCharactersAreEscapedAndJsonCarriesEveryRow) {
    if (!testutil::HaveProgram("python3"))
        GTEST_SKIP() << "python3 judges the JSON";
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/two\nlines.wav", Short());
    WriteWav(src + "/tab\there\\.wav", Short());
    WriteWav(src + "/\xff\xfe.wav", Short());
    WriteWav(src + "/low.wav", Short(22050));
    WriteWav(src + "/done.wav", Short());
    testutil::WriteFile(src + "/done.mp3", "x");
    SetMtime(src + "/done.wav", 1000000000);

    const auto list = Lines(Cli(d, "--list " + Sh(src), false).out);
    ASSERT_EQ(list.size(), 5u);
    std::vector<std::string> names;
    for (const std::string& l : list) {
        EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 6) << l;
        names.push_back(l.substr(0, l.find('\t')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"done.wav", "low.wav", "tab\\there\\\\.wav",
                                               "two\\nlines.wav", "\xff\xfe.wav"}));
    const auto dry = Cli(d, "--dry-run " + Sh(src), false);
    EXPECT_NE(dry.out.find(src + "/two\\nlines.wav -> " + src + "/two\\nlines.mp3\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(Lines(dry.out).size(), 3u);

    // Judged by Python's own JSON reader; names come back byte for byte.
    const std::string judge =
        "import json, os, sys\n"
        "for line in sys.stdin:\n"
        "    o = json.loads(line)\n"
        "    print(os.fsencode(o['name']).hex(), o['info'], o['mp3_name'], o['encodable'],\n"
        "          o['problem'], o['encode'], os.fsencode(o['wav']) == os.fsencode(o['mp3'])[:-3]"
        " + b'wav')\n";
    testutil::WriteFile(d.file("judge.py"), judge);
    const auto json = testutil::Run("XDG_CONFIG_HOME=" + Sh(d.file("config")) + " " + Sh(QAR_CLI) +
                                    " --json " + Sh(src) + " | python3 " + Sh(d.file("judge.py")));
    auto hex = [](const std::string& t) {
        std::string h;
        char b[3];
        for (unsigned char c : t) {
            std::snprintf(b, sizeof b, "%02x", c);
            h += b;
        }
        return h;
    };
    EXPECT_EQ(json.out,
              hex("done.wav") + " 44K 16bit stereo done.mp3 True None False True\n" +
                  hex("low.wav") +
                  " 22K 16bit stereo (none) False Wave file samping rate supports only 44, 48, "
                  "32Kbps False True\n" +
                  hex("tab\there\\.wav") + " 44K 16bit stereo (none) True None True True\n" +
                  hex("two\nlines.wav") + " 44K 16bit stereo (none) True None True True\n" +
                  hex("\xff\xfe.wav") + " 44K 16bit stereo (none) True None True True\n");
}

TEST(Cli, UnreadableSubfolderOrWavIsNamedWithTheReasonAndFailsTheRun) {
    TempDir d;
    fs::permissions(d.path(), fs::perms::all, fs::perm_options::replace);
    const std::string src = d.file("wav");
    fs::create_directories(src + "/locked");
    WriteWav(src + "/a.wav", Short());
    WriteWav(src + "/locked/b.wav", Short());
    WriteWav(src + "/secret.wav", Short());
    fs::permissions(src, fs::perms::all, fs::perm_options::replace);
    fs::permissions(src + "/locked", fs::perms::none, fs::perm_options::replace);
    fs::permissions(src + "/secret.wav", fs::perms::none, fs::perm_options::replace);
    for (const char* mode : {"--dry-run --all", "--list"}) {
        const auto r = testutil::Run("cd / && XDG_CONFIG_HOME=" + Sh(d.file("config")) +
                                         " setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                         Sh(QAR_CLI) + " -r " + mode + " " + Sh(src),
                                     true);
        EXPECT_EQ(r.status, 1) << mode << "\n" << r.out;
        EXPECT_NE(r.out.find("cannot read folder: " + src + "/locked: Permission denied"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("a.wav"), std::string::npos) << r.out;  // the rest goes on
        // A WAV file chosen and unreadable says why, as the system puts it.
        if (std::string(mode).find("--all") != std::string::npos) {
            EXPECT_NE(r.out.find("skipped: " + src + "/secret.wav: Permission denied\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST(Cli, FailureNamesTheFileOnce) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec quad = Short();
    quad.channels = 4;  // passes the format check, refused by the encoder, which names it
    WriteWav(src + "/quad.wav", quad);
    WriteWav(src + "/b.wav", Short());
    testutil::WriteFile(d.file("out"), "a file where the output folder should be");
    const auto r = Cli(d, "-q -j 1 -o " + Sh(d.file("out/sub")) + " " + Sh(src));
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const std::string& l : lines) {
        EXPECT_EQ(l.rfind("qar-cli: failed: " + src + "/", 0), 0u) << l;
        EXPECT_EQ(l.find(src, l.find(src) + 1), std::string::npos) << l;
    }
}

TEST(Cli, FolderThroughALinkAndDotDotIsTheOneTheSystemReaches) {
    TempDir d;
    fs::create_directories(d.file("real/inner"));
    fs::create_directories(d.file("decoy"));
    WriteWav(d.file("real/here.wav"), Short());
    WriteWav(d.file("decoy/wrong.wav"), Short());
    fs::create_directory_symlink(d.file("real/inner"), d.file("decoy/lnk"));
    const auto r =
        testutil::Run("cd " + Sh(d.file("decoy")) + " && XDG_CONFIG_HOME=" + Sh(d.file("config")) +
                          " " + Sh(QAR_CLI) + " --list lnk/..",
                      true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("here.wav\t", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("wrong.wav"), std::string::npos) << r.out;
}

TEST(Cli, Mp3ThatDiffersInCaseIsReplacedNotDoubled) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/Take1.WAV", Short());
    testutil::WriteFile(src + "/Take1.MP3", "old");
    // From the past, so the new MP3 is strictly newer and the next run finds it up to date.
    SetMtime(src + "/Take1.WAV", 1000000000);
    SetMtime(src + "/Take1.MP3", 999999000);
    const auto dry = Cli(d, "--dry-run " + Sh(src), false);
    EXPECT_EQ(dry.out, src + "/Take1.WAV -> " + src + "/Take1.MP3\n");
    ASSERT_EQ(Cli(d, "-q " + Sh(src)).status, 0);
    EXPECT_EQ(testutil::Entries(src), (std::vector<std::string>{"Take1.MP3", "Take1.WAV"}));
    const auto probe = testutil::Run(
        "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Sh(src + "/Take1.MP3"));
    EXPECT_EQ(probe.out, "mp3\n");
    // Now up to date: nothing left to do.
    EXPECT_EQ(Cli(d, "--dry-run " + Sh(src), false).out, "");
}

// Samples per channel mpg123 decodes from a stereo MP3.
long long DecodedFrames(const std::string& mp3) {
    return static_cast<long long>(testutil::Run("mpg123 -q -s " + Sh(mp3)).out.size()) / 4;
}

// Beside a.wav, A.wav's MP3 is A.mp3, never a.mp3; a.WAV and a.wav both give a.mp3, so only
// the first of them is encoded into it and the other is named, in every shard.
TEST(Cli, Mp3OfAnotherWavIsNeverTakenNorWrittenTwice) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    const std::pair<const char*, long> wavs[] = {
        {"a.wav", 4410}, {"A.wav", 8820}, {"c.WAV", 13230}, {"c.wav", 17640}};
    for (const auto& [name, frames] : wavs) {
        WavSpec w = Short();
        w.frames = frames;
        WriteWav(src + "/" + name, w);
    }
    testutil::WriteFile(src + "/a.mp3", "a.wav's old MP3");
    SetMtime(src + "/a.mp3", 1000000000);

    const std::string clash = "qar-cli: skipped: " + src + "/c.wav: " + src +
                              "/c.WAV is encoded into the same MP3 file " + src + "/c.mp3\n";
    // The named file on standard error comes first: standard output is written at the end.
    const auto dry = Cli(d, "-q --dry-run " + Sh(src));
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, clash + src + "/A.wav -> " + src + "/A.mp3\n" + src + "/a.wav -> " + src +
                           "/a.mp3\n" + src + "/c.WAV -> " + src + "/c.mp3\n");
    // The shard of c.wav alone still leaves c.mp3 to c.WAV's shard.
    const auto shard = Cli(d, "-q --dry-run --shard 2/2 " + Sh(src));
    EXPECT_EQ(shard.status, 1);
    EXPECT_EQ(shard.out, clash + src + "/a.wav -> " + src + "/a.mp3\n");

    const auto run = Cli(d, "-j 2 " + Sh(src));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(clash), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 of 3 files encoded"), std::string::npos) << run.out;
    EXPECT_EQ(DecodedFrames(src + "/a.mp3"), 4410);
    EXPECT_EQ(DecodedFrames(src + "/A.mp3"), 8820);
    EXPECT_EQ(DecodedFrames(src + "/c.mp3"), 13230);
}

// a.WAV owns a.mp3 for good: once a.WAV's MP3 is up to date and a.wav changes, a.wav is
// still named and a.mp3 keeps a.WAV's sound.
TEST(Cli, TheSecondSourceOfAnMp3NeverTakesItOverOnALaterRun) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec first = Short(), second = Short();
    first.frames = 4410;
    second.frames = 8820;
    WriteWav(src + "/a.WAV", first);
    WriteWav(src + "/a.wav", second);
    const std::string clash = "qar-cli: skipped: " + src + "/a.wav: " + src +
                              "/a.WAV is encoded into the same MP3 file " + src + "/a.mp3\n";
    auto r = Cli(d, "-q " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, clash);
    ASSERT_EQ(DecodedFrames(src + "/a.mp3"), 4410);
    SetMtime(src + "/a.WAV", 1000000000);
    SetMtime(src + "/a.mp3", 1000000010);  // a.WAV's MP3 is up to date; a.wav is newer

    r = Cli(d, "-q " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, clash);
    EXPECT_EQ(DecodedFrames(src + "/a.mp3"), 4410);
    EXPECT_EQ(Cli(d, "-q --dry-run " + Sh(src)).out, clash);
}

// On an output drive that ignores case (a FAT stick), a.wav and A.wav, or Live/take.wav and
// live/take.wav, would write one MP3 file: the first is encoded, the second named.
TEST(Cli, NamesEqualButForCaseClashOnADriveThatIgnoresCase) {
    TempDir d;
    testutil::FatMount fat(d);
    if (!fat.Ok())
        GTEST_SKIP() << "no FAT file system can be mounted here (mkfs.vfat, fusefat, /dev/fuse)";
    const std::string src = d.file("wav");
    fs::create_directories(src + "/Live");
    fs::create_directories(src + "/live");
    const std::pair<const char*, long> wavs[] = {
        {"A.wav", 4410}, {"a.wav", 8820}, {"Live/take.wav", 13230}, {"live/take.wav", 17640}};
    for (const auto& [name, frames] : wavs) {
        WavSpec w = Short();
        w.frames = frames;
        WriteWav(src + "/" + name, w);
    }
    // Where case counts, the four files are four MP3 files.
    const std::string plain = d.file("plain");
    ASSERT_EQ(Cli(d, "-q -r -o " + Sh(plain) + " " + Sh(src)).status, 0);
    EXPECT_EQ(DecodedFrames(plain + "/a.mp3"), 8820);
    EXPECT_EQ(DecodedFrames(plain + "/live/take.mp3"), 17640);

    const std::string out = fat.Path() + "/mp3";
    const auto r = Cli(d, "-q -r -o " + Sh(out) + " " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "qar-cli: skipped: " + src + "/a.wav: " + src +
                         "/A.wav is encoded into the same MP3 file " + out + "/a.mp3\n" +
                         "qar-cli: skipped: " + src + "/live/take.wav: " + src +
                         "/Live/take.wav is encoded into the same MP3 file " + out +
                         "/live/take.mp3\n");
    // The FUSE FAT driver loses the tag frame written last at the file's start, so the MP3
    // files there are told by their size: each is the first file's, never the second's.
    EXPECT_EQ(testutil::Entries(out), (std::vector<std::string>{"A.mp3", "Live"}));
    EXPECT_EQ(fs::file_size(out + "/A.mp3"), fs::file_size(plain + "/A.mp3"));
    EXPECT_NE(fs::file_size(out + "/A.mp3"), fs::file_size(plain + "/a.mp3"));
    EXPECT_EQ(fs::file_size(out + "/Live/take.mp3"), fs::file_size(plain + "/Live/take.mp3"));
    EXPECT_NE(fs::file_size(out + "/Live/take.mp3"), fs::file_size(plain + "/live/take.mp3"));
}

// A WAV file that holds less than its header says is encoded as far as it goes, with a
// warning that gives both lengths; the run counts it encoded.
TEST(Cli, WavCutShortIsEncodedWithAWarning) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WavSpec w = Short();
    w.frames = 44100 * 3;
    WriteWav(src + "/cut.wav", w);
    fs::resize_file(src + "/cut.wav", 44 + 55125 * 4);  // 1.25 s of the 3 s
    const auto r = Cli(d, "-q " + Sh(src));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "qar-cli: warning: " + src +
                         "/cut.wav: cut short: its header says 0:03.0, it holds 0:01.2, which "
                         "was encoded\n");
    EXPECT_EQ(DecodedFrames(src + "/cut.mp3"), 55125);
}

TEST(Cli, AnyInputEncodesEveryRecordingAndNamesTheClash) {
    TempDir d;
    const std::string src = d.file("rec");
    fs::create_directories(src);
    auto sox = [&](const std::string& options, const std::string& name) {
        return testutil::Run("sox " + options + " " + Sh(src + "/" + name) +
                             " synth 0.5 sine 440 vol 0.5")
                   .status == 0;
    };
    ASSERT_TRUE(sox("-r 96000 -c 2 -n -b 24", "field.flac"));
    ASSERT_TRUE(sox("-r 44100 -c 2 -n -b 32 -e floating-point", "float.wav"));
    ASSERT_TRUE(sox("-r 48000 -c 6 -n -b 16", "surround.wav"));
    // Two sources of one MP3: the first in list order is encoded, the other named.
    ASSERT_TRUE(sox("-r 44100 -c 2 -n -b 16", "song.flac"));
    WriteWav(src + "/song.wav", Short());

    // Classic, as ever: the WAV files alone, the float and six-channel ones not encodable.
    auto r = Cli(d, "--all --dry-run " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("field.flac"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("skipped: " + src + "/float.wav"), std::string::npos) << r.out;

    r = Cli(d, "--input any --save " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;  // the clash fails the run
    EXPECT_NE(r.out.find("input any (other rates converted, more than two channels folded to "
                         "stereo)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("skipped: " + src + "/song.wav: " + src +
                         "/song.flac is encoded into the same MP3 file " + src + "/song.mp3"),
              std::string::npos)
        << r.out;
    const struct {
        const char* mp3;
        const char* stream;  // sample rate, channels
    } made[] = {
        {"field.mp3", "48000,2"},
        {"float.mp3", "44100,2"},
        {"surround.mp3", "48000,2"},
        {"song.mp3", "44100,2"},
    };
    for (const auto& m : made) {
        const auto probe = testutil::Run(
            "ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " +
            Sh(src + "/" + m.mp3));
        EXPECT_EQ(probe.out, std::string(m.stream) + "\n") << m.mp3;
    }
    // song.flac comes first in list order: song.mp3 is its sound (0.5 s, not the WAV's 0.25).
    const auto length = testutil::Run("mpg123 -q -s " + Sh(src + "/song.mp3")).out.size();
    EXPECT_EQ(length, std::size_t(22050 * 2 * 2));

    // Saved: the stored setting lists the new files and shows in --help.
    EXPECT_NE(Cli(d, "--help").out.find("--input KIND       classic | any  [stored: any]"),
              std::string::npos);
    const auto list = Cli(d, "--list " + Sh(src), false).out;
    EXPECT_NE(list.find("field.flac\t96K 24bit stereo\t"), std::string::npos) << list;
    EXPECT_NE(list.find("float.wav\t44K 32bit float stereo\t"), std::string::npos) << list;
    EXPECT_NE(list.find("surround.wav\t48K 16bit 6ch\t"), std::string::npos) << list;
}

// A WAV replaced or removed while qar-cli encodes it (held after its first block; long enough
// to be cut into chunks, on one thread, so the later chunks begin after the change): no MP3
// takes the old one's place, the file is named with what happened to it, and the run fails.
// The next run encodes the recording that replaced it.
TEST(Cli, WavReplacedOrRemovedWhileEncodedIsNamedAndKeepsTheOldMp3) {
    struct Case {
        bool remove;
        const char* text;
    };
    for (const Case c : {Case{false, "changed while it was encoded"},
                         Case{true, "was removed while it was encoded"}}) {
        SCOPED_TRACE(c.text);
        TempDir d;
        const std::string src = d.file("wav");
        fs::create_directories(src);
        const std::string wav = src + "/take.wav";
        const std::string mp3 = src + "/take.mp3";
        WriteWav(wav, clitest::Seconds(70));
        testutil::WriteFile(mp3, "an older mp3");
        SetMtime(mp3, time(nullptr) - 7200);
        SetMtime(wav, time(nullptr) - 3600);
        const std::string pipe = d.file("hold");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        testutil::RunResult r;
        std::thread run([&] {
            r = Cli(d, "-j 1 --threads 1 " + Sh(src), true,
                    "QAR_LANG=en QAR_TEST_HOLD=" + Sh(pipe));
        });
        // Open for writing once qar-cli waits at the pipe; it goes on when the pipe is closed.
        int fd = -1;
        const bool held = clitest::WaitUntil([&] {
            fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        });
        if (held && c.remove) {
            EXPECT_EQ(unlink(wav.c_str()), 0);
        } else if (held) {
            WavSpec other = clitest::Seconds(70);
            other.freq = 1000;
            WriteWav(d.file("new.wav"), other);
            EXPECT_EQ(rename(d.file("new.wav").c_str(), wav.c_str()), 0);
        }
        close(fd);
        run.join();
        ASSERT_TRUE(held) << r.out;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("qar-cli: failed: " + wav + ": " + c.text + "\n"), std::string::npos)
            << r.out;
        EXPECT_TRUE(testutil::ReadFile(mp3) == "an older mp3");
        std::vector<std::string> left{"take.mp3", "take.wav"};
        if (c.remove)
            left.pop_back();
        EXPECT_EQ(testutil::Entries(src), left);
        if (!c.remove) {
            const auto again = Cli(d, "-q " + Sh(src));
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_FALSE(testutil::ReadFile(mp3) == "an older mp3");
        }
    }
}

namespace {

// What of a recording's tags the MP3 cannot carry is told as a warning, even with -q; the
// file is encoded.
TEST(Cli, TagsTheMp3CannotCarryAreToldAsWarnings) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    // A WAV whose id3 chunk holds a picture of 17 MiB, more than an MP3's tag takes.
    auto syncSafe = [](std::uint32_t v) {
        std::string s;
        for (int i = 3; i >= 0; --i)
            s += char((v >> (7 * i)) & 0x7f);
        return s;
    };
    std::string apic = std::string("\x03", 1) + "image/png" + std::string(1, '\0') + "\x03" +
                       std::string(1, '\0') + "\x89PNG";
    apic.resize(apic.size() + 17 * 1024 * 1024 - 4, 'p');
    const std::string frame = "APIC" + syncSafe(std::uint32_t(apic.size())) + std::string(2, '\0');
    std::string tag = "ID3" + std::string("\x04\x00\x00", 3) +
                      syncSafe(std::uint32_t(frame.size() + apic.size())) + frame + apic;
    std::string wav = testutil::WavBytes(Short());
    wav += "id3 ";
    testutil::put32(wav, std::uint32_t(tag.size()));
    wav += tag;
    if (tag.size() % 2 != 0)
        wav += '\0';
    std::string riffSize;
    testutil::put32(riffSize, std::uint32_t(wav.size() - 8));
    testutil::WriteFile(src + "/big.wav", wav.replace(4, 4, riffSize));
    const auto r = Cli(d, "-q " + Sh(src));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "qar-cli: warning: " + src +
                         "/big.wav: a picture of 17,825,792 bytes was left out (at most "
                         "16,777,216 are written)\n");
    EXPECT_EQ(DecodedFrames(src + "/big.mp3"), Short().frames);
}

}  // namespace

namespace {

// A WAV file around data with the given format tag, channels, rate and bits, and both
// sizes as given (the real ones when negative).
std::string OddWav(int format, int channels, std::uint32_t rate, int bits, const std::string& data,
                   long long sizes = -1) {
    const int align = channels * bits / 8;
    std::string s = "RIFF";
    testutil::put32(s,
                    std::uint32_t(sizes >= 0 ? sizes : 36 + static_cast<long long>(data.size())));
    s += "WAVEfmt ";
    testutil::put32(s, 16);
    testutil::put16(s, unsigned(format));
    testutil::put16(s, unsigned(channels));
    testutil::put32(s, rate);
    testutil::put32(s, rate * std::uint32_t(align));
    testutil::put16(s, unsigned(align));
    testutil::put16(s, unsigned(bits));
    s += "data";
    testutil::put32(s, std::uint32_t(sizes >= 0 ? sizes : static_cast<long long>(data.size())));
    return s + data;
}

}  // namespace

// Odd recordings in one batch on two jobs: samples that are not numbers, sizes never written
// and a voice memo whose rate cannot carry the bitrate are encoded with a word each; a header
// that lies about its rate and a file without sound are refused with their reason and their
// old MP3 files stay. Nothing dies, nothing is left behind.
TEST(Cli, OddRecordingsAreEncodedWithAWordOrRefusedWithTheirReason) {
    TempDir d;
    const std::string src = d.file("rec");
    fs::create_directories(src);
    std::string floats;
    for (int i = 0; i < 44100; ++i) {
        float v = float(0.5 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
        if (i == 1000 || i == 2000)
            v = i == 1000 ? std::nanf("") : -HUGE_VALF;
        for (int c = 0; c < 2; ++c)
            floats.append(reinterpret_cast<const char*>(&v), 4);
    }
    testutil::WriteFile(src + "/nan.wav", OddWav(3, 2, 44100, 32, floats));
    testutil::WriteFile(src + "/unwritten.wav",
                        OddWav(1, 2, 44100, 16, testutil::PcmData(Short()), 0));
    WavSpec memo = Short(22050);
    memo.channels = 1;
    WriteWav(src + "/memo.wav", memo);
    testutil::WriteFile(src + "/hostile.wav",
                        OddWav(1, 2, 2000000000, 24, std::string(96000, 'x')));
    testutil::WriteFile(src + "/silent.wav", OddWav(1, 2, 44100, 16, ""));
    testutil::WriteFile(src + "/hostile.mp3", "an older mp3");
    testutil::WriteFile(src + "/silent.mp3", "an older mp3");

    // The list shows no nonsense, and --json tells why and at what bitrate.
    auto r = Cli(d, "--list --input any " + Sh(src), false);
    EXPECT_NE(r.out.find("hostile.wav\tFORMAT ERROR"), std::string::npos) << r.out;
    r = Cli(d, "--json --input any -b 192 --all " + Sh(src), false);
    const std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    const struct {
        const char* name;
        const char* has;
    } json[] = {
        {"hostile.wav",
         "\"encodable\":false,\"problem\":\"cannot read the WAV header: the header's sample "
         "rate, 2000000000 Hz, is not one of real sound (1000 to 768000 Hz)\",\"kbps\":null"},
        {"memo.wav", "\"encodable\":true,\"problem\":null,\"kbps\":160"},
        {"nan.wav", "\"encodable\":true,\"problem\":null,\"kbps\":192"},
        {"silent.wav",
         "\"encodable\":false,\"problem\":\"holds no sound (0 samples)\",\"kbps\":null"},
        {"unwritten.wav", "\"encodable\":true,\"problem\":null,\"kbps\":192"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find(std::string("{\"name\":\"") + json[i].name + "\""),
                  std::string::npos)
            << rows[i];
        EXPECT_NE(rows[i].find(json[i].has), std::string::npos) << rows[i];
    }

    r = Cli(d, "--input any -b 192 --vbr off --all -j 2 " + Sh(src));
    EXPECT_EQ(r.status, 1) << r.out;  // two files refused
    for (const std::string& line : {
             "qar-cli: warning: " + src +
                 "/nan.wav: 4 samples were not a number (NaN or infinite) and went in as silence",
             "qar-cli: warning: " + src +
                 "/unwritten.wav: header sizes never written: its header says 0:00.0, it holds "
                 "0:00.2, which was encoded",
             "note: " + src +
                 "/memo.wav: 192 kbit/s is more than its MP3's sample rate can carry; encoded at "
                 "160 kbit/s",
             "qar-cli: skipped: " + src +
                 "/hostile.wav: cannot read the WAV header: the header's sample rate, 2000000000 "
                 "Hz, is not one of real sound (1000 to 768000 Hz)",
             "qar-cli: skipped: " + src + "/silent.wav: holds no sound (0 samples)",
             std::string("3 of 3 files encoded"),
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_EQ(testutil::ReadFile(src + "/hostile.mp3"), "an older mp3");
    EXPECT_EQ(testutil::ReadFile(src + "/silent.mp3"), "an older mp3");
    const auto bytesOf = [](const std::string& mp3) {
        return testutil::Run("mpg123 -q -s " + Sh(mp3)).out.size();
    };
    EXPECT_EQ(bytesOf(src + "/nan.mp3"), std::size_t(44100 * 4));
    EXPECT_EQ(bytesOf(src + "/unwritten.mp3"), std::size_t(Short().frames * 4));
    EXPECT_EQ(bytesOf(src + "/memo.mp3"), std::size_t(memo.frames * 2));
    EXPECT_EQ(testutil::Run("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " +
                            Sh(src + "/memo.mp3"))
                  .out,
              "160000\n");
    for (const auto& e : fs::directory_iterator(src))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(Cli, WhatCannotBeWrittenFailsTheRun) {
    TempDir d;
    const std::string src = d.file("wav");
    fs::create_directories(src);
    WriteWav(src + "/a.wav", Short());
    // Standard output on a full disk: the lines are lost, and the run says so.
    const std::string cli = "XDG_CONFIG_HOME=" + Sh(d.file("config")) +
                            " XDG_DATA_HOME=" + Sh(d.file("data")) + " QAR_LANG=en " + Sh(QAR_CLI);
    testutil::WriteFile(src + "/a.mp3", "x");  // so that both have something to print
    for (const std::string args : {"--all --dry-run", "--playlist"}) {
        const auto r =
            testutil::Run("( " + cli + " " + args + " " + Sh(src) + " 2>&1 >/dev/full )", true);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.out.find("qar-cli: cannot write the output: No space left on device"),
                  std::string::npos)
            << args << ": " << r.out;
    }
    // A settings folder that cannot be made (a file in its place): --save fails, and no
    // encoding starts as if the options had been kept.
    fs::remove(src + "/a.mp3");
    testutil::WriteFile(d.file("config"), "not a folder");
    const auto r = testutil::Run(cli + " --save -b 64 " + Sh(src), true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("qar-cli: cannot save the settings to "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(src + "/a.mp3"));
}

namespace {

// Each file qar-cli cannot read is skipped with its own reason, the same in --json and in the
// run's lines: a WAV's header is blamed only for a WAV, and a folder, a FIFO or an empty file
// is called what it is.
TEST(Cli, EachUnreadableFileGivesItsOwnReason) {
    TempDir d;
    const std::string src = d.file("src");
    fs::create_directories(src + "/dir.wav");
    fs::create_directories(src + "/dir.flac");
    testutil::WriteFile(src + "/empty.wav", "");
    testutil::WriteFile(src + "/empty.flac", "");
    ASSERT_EQ(mkfifo((src + "/pipe.flac").c_str(), 0644), 0);
    testutil::WriteFile(src + "/nodata.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16));
    testutil::WriteFile(src + "/noise.flac", "fLaC and then nothing a decoder knows");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"dir.flac", "is a folder"},
        {"dir.wav", "is a folder"},
        {"empty.flac", "empty file"},
        {"empty.wav", "empty file"},
        {"nodata.wav", "cannot read the WAV header: "},
        {"noise.flac", "%"},  // libsndfile's words, whatever they are, but not a WAV's
        {"pipe.flac", "not a regular file"},
    };
    const auto json = Lines(Cli(d, "--json --input any --all " + Sh(src), false).out);
    const auto run = Cli(d, "--input any --all " + Sh(src)).out;
    ASSERT_EQ(json.size(), std::size(cases));
    for (std::size_t i = 0; i < json.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& row = json[i];
        ASSERT_NE(row.find(std::string("{\"name\":\"") + cases[i].name + "\""), std::string::npos)
            << row;
        const std::size_t at = row.find("\"problem\":\"");
        ASSERT_NE(at, std::string::npos) << row;
        const std::string problem = row.substr(at + 11, row.find("\",\"kbps\"", at) - at - 11);
        if (std::string(cases[i].reason) == "%")
            EXPECT_TRUE(problem.find("WAV") == std::string::npos && !problem.empty()) << problem;
        else
            EXPECT_EQ(problem.rfind(cases[i].reason, 0), 0u) << problem;
        const std::string line =
            "qar-cli: skipped: " + src + "/" + cases[i].name + ": " + problem + "\n";
        EXPECT_NE(run.find(line), std::string::npos) << line << run;
    }
}

}  // namespace
