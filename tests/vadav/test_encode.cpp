// Encoding through _main and the instance API, judged by programs we did not write: mpg123
// and ffprobe read the MP3s, and the lame program encodes the reference frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "asnobody.h"
#include "mp3judge.h"
#include "testutil.h"
#include "vadav/encoder.h"
#include "vadav/vadav.h"
#include "vadav/write/partfile.h"

namespace {

namespace fs = std::filesystem;
using mp3judge::Args;
using mp3judge::Decode;
using mp3judge::JsonValue;
using mp3judge::Probe;
using mp3judge::ProbeCountingFrames;
using mp3judge::RunInstance;
using mp3judge::TagValue;
using testutil::Argv;
using testutil::Entries;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteFile;
using testutil::WriteWav;

constexpr long kBlock = vadav::kBlockFrames;

// Runs _main and collects what it wrote to stderr.
int Main(const std::vector<std::string>& args, std::string* err = nullptr) {
    Argv a(args);
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    dup2(fileno(capture), 2);
    const int rc = _main(a.argc(), a.argv());
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, capture)) > 0)
        text.append(buf, n);
    std::fclose(capture);
    if (err != nullptr)
        *err = text;
    return rc;
}

// Samples per channel that mpg123 plays (it honours the LAME tag's delay and padding).
long long Mpg123Samples(const std::string& path, int channels) {
    return static_cast<long long>(Decode(path).size()) / channels;
}

// The line in which mpg123 describes the stream ("MPEG 1.0 L III cbr128 44100 j-s"), empty
// when there is none.
std::string Mpg123Header(const std::string& path) {
    const std::string out = testutil::Run("mpg123 -t -v " + Sh(path), true).out;
    const std::size_t at = out.find("\nMPEG ");
    return at == std::string::npos ? "" : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// "mono", "stereo" or "j-s", as mpg123 describes the stream.
std::string Mpg123Mode(const std::string& path) {
    const std::string line = Mpg123Header(path);
    return line.empty() ? "<none>" : line.substr(line.rfind(' ') + 1);
}

// Byte offset of the first audio frame, after any ID3v2 tag and the Xing/LAME tag frame.
long long FirstAudioFrame(const std::string& path) {
    const std::string out =
        testutil::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=pos " +
                      Sh(path))
            .out;
    return out.empty() ? -1 : std::stoll(out.substr(0, out.find_first_of(",\n")));
}

// ---- the stream as players see it -------------------------------------------------------

TEST(Encode, FormatsDecodeToTheirLengthWithTheAskedStream) {
    const struct {
        int bits;
        int channels;
        int rate;
        int kbps;
        const char* stereo;
        const char* mode;  // as mpg123 shows it
    } cases[] = {
        {8, 1, 8000, 32, "-mJ", "mono"},   {16, 2, 22050, 64, "-ms", "stereo"},
        {24, 2, 32000, 128, "-mj", "j-s"}, {32, 1, 44100, 128, "-ms", "mono"},
        {16, 2, 48000, 192, "-mJ", "j-s"}, {24, 2, 44100, 256, "-ms", "stereo"},
        {16, 2, 16000, 48, "-mj", "j-s"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.channels << " ch " << c.rate
                                        << " Hz " << c.kbps << " kbps " << c.stereo);
        WavSpec spec;
        spec.bits = c.bits;
        spec.channels = c.channels;
        spec.sampleRate = c.rate;
        spec.frames = c.rate + 123;  // not a whole number of frames or blocks
        const std::string in = dir.file("in.wav");
        const std::string out = dir.file("out.mp3");
        WriteWav(in, spec);
        ASSERT_EQ(Main(Args({"-b " + std::to_string(c.kbps), "-q0", c.stereo}, in, out)), 0);
        const std::string json = Probe(out);
        EXPECT_EQ(JsonValue(json, "sample_rate"), std::to_string(c.rate));
        EXPECT_EQ(JsonValue(json, "channels"), std::to_string(c.channels));
        EXPECT_EQ(JsonValue(json, "bit_rate"), std::to_string(c.kbps * 1000));
        EXPECT_EQ(Mpg123Mode(out), c.mode);
        EXPECT_EQ(Mpg123Samples(out, c.channels), spec.frames);
        EXPECT_NE(ReadFile(out).substr(0, 3), "ID3");  // no texts, no tag
    }
}

TEST(Encode, RateBelowEveryMp3RateIsResampledUp) {
    // libmp3lame raises 1 kHz to 8 kHz: eight times the samples of each block.
    TempDir dir;
    WavSpec spec;
    spec.sampleRate = 1000;
    spec.channels = 1;
    spec.freq = 100;
    spec.frames = 10000;  // more than one block
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, spec);
    std::string err;
    ASSERT_EQ(Main(Args({"-b 64", "-q0", "-mj"}, in, out), &err), 0) << err;
    EXPECT_EQ(JsonValue(Probe(out), "sample_rate"), "8000");
}

TEST(Encode, AudioFramesMatchTheLameProgram) {
    const struct {
        int bits;
        int channels;
        std::vector<std::string> ours;
        const char* lame;
    } cases[] = {
        {16, 2, {"-b 128", "-q0", "-mj"}, "-b 128 -q 2 -m j"},
        {24, 2, {"-b 128", "-q0", "-mj"}, "-b 128 -q 2 -m j"},
        {16, 2, {"-b 160", "-q3", "-ms"}, "-b 160 -q 7 -m s"},
        {16, 2, {"-b 192", "-q1", "-mJ"}, "-b 192 -q 5 -m f"},
        {16, 2, {"-b 160", "-q0", "-mj", "-v3", "-c0"}, "-V 4 -B 160 -q 2 -m j --resample 44.1"},
        {16, 2, {"-b 128", "-q0", "-mj", "-v5", "-c2"}, "-V 1 -B 128 -q 2 -m j --resample 44.1"},
        {16, 2, {"-b 160", "-q3", "-ms", "-v3", "-ca"}, "-V 4.5 -B 160 -q 7 -m s --resample 44.1"},
        {16, 1, {"-b 96", "-q2", "-mj", "-d1"}, "-b 96 -q 7"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.lame);
        WavSpec spec;
        spec.bits = c.bits;
        spec.channels = c.channels;
        const std::string in = dir.file("in.wav");
        const std::string ours = dir.file("ours.mp3");
        const std::string ref = dir.file("ref.mp3");
        WriteWav(in, spec);
        ASSERT_EQ(Main(Args(c.ours, in, ours)), 0);
        ASSERT_EQ(testutil::Run(std::string("lame --silent --noreplaygain ") + c.lame + " " +
                                Sh(in) + " " + Sh(ref))
                      .status,
                  0);
        const long long at = FirstAudioFrame(ours);
        ASSERT_GT(at, 0);
        EXPECT_EQ(FirstAudioFrame(ref), at);
        const std::string a = ReadFile(ours);
        const std::string b = ReadFile(ref);
        EXPECT_GT(a.size(), std::size_t(at) + 1000);
        EXPECT_TRUE(a.substr(std::size_t(at)) == b.substr(std::size_t(at)))
            << "audio frames differ; sizes " << a.size() << " and " << b.size();
    }
}

TEST(Encode, VariableBitrateFileCarriesItsTagAndTrueDuration) {
    TempDir dir;
    WavSpec spec;
    spec.frames = 2 * 44100;
    spec.amplitude = 0.05;  // quiet, so the frames are far smaller than the cap
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, spec);
    ASSERT_EQ(Main(Args({"-b 320", "-q0", "-mj", "-v4", "-c0"}, in, out)), 0);

    const long long first = FirstAudioFrame(out);
    ASSERT_GT(first, 0);
    const std::string tagFrame = ReadFile(out).substr(0, std::size_t(first));
    EXPECT_NE(tagFrame.find("Xing"), std::string::npos);
    EXPECT_NE(tagFrame.find("LAME"), std::string::npos);
    EXPECT_NE(Mpg123Header(out).find(" vbr"), std::string::npos) << Mpg123Header(out);

    // ffprobe takes the duration from the tag's frame count; the start time is the delay.
    const std::string json = Probe(out);
    const double duration = std::stod(JsonValue(json, "duration"));
    const double start = std::stod(JsonValue(json, "start_time"));
    EXPECT_NEAR(duration - start, 2.0, 1152.0 / 44100);
    EXPECT_EQ(Mpg123Samples(out, 2), spec.frames);
    EXPECT_LT(std::stoi(JsonValue(json, "bit_rate")), 200000);  // truly variable: below the cap
}

TEST(Encode, InfoTextsBecomeId3v2Tags) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    const std::string artist = "\xe5\xa4\x9c\xe6\x9b\xb2 Band";  // UTF-8, not Latin-1
    ASSERT_EQ(
        testutil::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
                      "-metadata title='Night Song' -metadata artist=" +
                      Sh(artist) +
                      " -metadata date=2003-05-01 -metadata comment=Remark -metadata album=Album "
                      "-metadata genre=Jazz -c:a pcm_s16le " +
                      Sh(in))
            .status,
        0);
    ASSERT_EQ(Main(Args({"-b 128", "-q0", "-mj"}, in, out)), 0);
    const std::string bytes = ReadFile(out);
    ASSERT_EQ(bytes.substr(0, 3), "ID3");
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");  // no ID3v1
    const std::string json = Probe(out);
    EXPECT_EQ(TagValue(json, "title"), "Night Song");
    EXPECT_EQ(TagValue(json, "artist"), artist);
    EXPECT_EQ(TagValue(json, "album"), "Album");
    EXPECT_EQ(TagValue(json, "date"), "2003-05-01");
    EXPECT_EQ(TagValue(json, "genre"), "Jazz");
    EXPECT_EQ(TagValue(json, "comment"), "Remark");
    EXPECT_EQ(Mpg123Samples(out, 2), 44100);  // the tag does not upset the gapless figures
}

// A WAV of the spec's sine with a LIST/INFO chunk after the data holding one title.
std::string WavWithTitle(const WavSpec& spec, const std::string& title) {
    std::string wav = testutil::WavBytes(spec);
    std::string text = title + std::string(1, '\0');
    if (text.size() % 2 != 0)
        text += '\0';
    std::string list = "INFO";
    list += "INAM";
    testutil::put32(list, std::uint32_t(title.size() + 1));
    list += text;
    wav += "LIST";
    testutil::put32(wav, std::uint32_t(list.size()));
    wav += list;
    const std::string riffSize = [&] {
        std::string s;
        testutil::put32(s, std::uint32_t(wav.size() - 8));
        return s;
    }();
    wav.replace(4, 4, riffSize);
    return wav;
}

TEST(Encode, InfoTextsInShiftJisUtf8OrLatin1ReadRightInTheTag) {
    TempDir dir;
    WavSpec spec;
    spec.frames = 4410;
    const struct {
        const char* what;
        std::string stored;  // the bytes in the WAV
        std::string shown;   // what ffprobe must read, UTF-8
    } cases[] = {
        // 夜曲 ｱｲ: double-byte kanji, ASCII and half-width katakana
        {"Shift-JIS", "\x96\xe9\x8b\xc8 \xb1\xb2",
         "\xe5\xa4\x9c\xe6\x9b\xb2 \xef\xbd\xb1\xef\xbd\xb2"},
        // ①～: NEC and IBM extensions only code page 932 has
        {"code page 932", "\x87\x40\x81\x60", "\xe2\x91\xa0\xef\xbd\x9e"},
        {"UTF-8", "\xe5\xa4\x9c\xe6\x9b\xb2", "\xe5\xa4\x9c\xe6\x9b\xb2"},
        // Not Shift-JIS: a lead byte at the end, or one that only leads to private use.
        {"Latin-1", "Caf\xe9", "Caf\xc3\xa9"},
        {"Latin-1 that pairs up", "Mot\xf6rhead", "Mot\xc3\xb6rhead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.wav");
        const std::string out = dir.file("out.mp3");
        WriteFile(in, WavWithTitle(spec, c.stored));
        ASSERT_EQ(Main(Args({"-b 128", "-q2", "-mj"}, in, out)), 0);
        const std::string tags = testutil::Run(
                                     "ffprobe -v error -show_entries format_tags=title -of "
                                     "default=noprint_wrappers=1:nokey=1 " +
                                     Sh(out))
                                     .out;
        EXPECT_EQ(tags, c.shown + "\n");
    }
}

// ---- temporary file, stop and failures ----------------------------------------------------

TEST(Encode, StopBetweenStepsLeavesNothingAndKeepsTheOldFile) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, WavSpec());
    WriteFile(out, "an older mp3");
    vadav_encoder* enc = vadav_encoder_new();
    Argv a(Args({"-b 128", "-q0", "-mj"}, in, out));
    ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0);
    EXPECT_EQ(vadav_encoder_step(enc), 1);
    EXPECT_EQ(vadav_encoder_step(enc), 1);
    // Meanwhile the output grows under a hidden temporary name beside the old file, which
    // names the writer's host.
    const auto during = Entries(dir.path());
    ASSERT_EQ(during.size(), 3u);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string prefix = ".out.mp3." + std::string(host).substr(0, 32) + ".";  // cut
    EXPECT_EQ(during[0].rfind(prefix, 0), 0u) << during[0];
    EXPECT_TRUE(
        std::regex_match(during[0].substr(prefix.size()), std::regex(R"([A-Za-z0-9]{6}\.part)")))
        << during[0];
    EXPECT_EQ(ReadFile(out), "an older mp3");
    vadav_encoder_stop(enc);
    EXPECT_LT(vadav_encoder_step(enc), 0);
    EXPECT_NE(vadav_encoder_end(enc), 0);
    EXPECT_STREQ(vadav_encoder_error(enc), "stopped");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
    EXPECT_EQ(ReadFile(out), "an older mp3");

    // Ending early without a stop throws the file away too.
    ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0);
    EXPECT_EQ(vadav_encoder_step(enc), 1);
    EXPECT_NE(vadav_encoder_end(enc), 0);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
    EXPECT_EQ(ReadFile(out), "an older mp3");
    vadav_encoder_free(enc);
}

TEST(Encode, StopFromAnotherThreadEndsWithinOneBlock) {
    TempDir dir;
    WavSpec spec;
    spec.frames = 20 * 44100;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, spec);
    const auto args = Args({"-b 128", "-q0", "-mj"}, in, out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    // The instance API: samplesDone tells exactly how far the encoding went after the stop.
    {
        vadav_encoder* enc = vadav_encoder_new();
        int rc = 0;
        std::thread worker([&] {
            Argv a(args);
            rc = vadav_encoder_run(enc, a.argc(), a.argv());
        });
        vadav_status st{};
        while ((vadav_encoder_status(enc, &st) == 0 || st.samplesDone == 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        vadav_encoder_stop(enc);
        vadav_encoder_status(enc, &st);
        const long long atStop = st.samplesDone;
        worker.join();
        vadav_encoder_status(enc, &st);
        EXPECT_NE(rc, 0);
        EXPECT_STREQ(vadav_encoder_error(enc), "stopped");
        EXPECT_GT(atStop, 0);
        EXPECT_LE(st.samplesDone - atStop, kBlock);
        EXPECT_LT(st.samplesDone, spec.frames);
        EXPECT_EQ(st.running, 0);
        vadav_encoder_free(enc);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"in.wav"});
    }

    // _main and stopRequest on the default encoder.
    {
        WriteFile(out, "an older mp3");
        // So that no figures of an earlier encoding are mistaken for this one's.
        ASSERT_NE(Main(Args({"-q9"}, in, out)), 0);
        int rc = 0;
        std::string err;
        std::thread worker([&] { rc = Main(args, &err); });
        int percent = 0;
        while (percent < 1 && std::chrono::steady_clock::now() < deadline) {
            dll_get_disp_info(nullptr, &percent, nullptr, nullptr, nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stopRequest();
        int atStop = 0;
        dll_get_disp_info(nullptr, &atStop, nullptr, nullptr, nullptr, nullptr, nullptr);
        worker.join();
        int final = 0;
        dll_get_disp_info(nullptr, &final, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(err, "vadav: stopped\n");
        EXPECT_GE(atStop, 1);
        EXPECT_LE(final - atStop, 1);  // one block is half a percent of this file
        EXPECT_LT(final, 100);
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
        EXPECT_EQ(ReadFile(out), "an older mp3");
    }
}

TEST(Encode, StopRequestWhileIdleDoesNotTouchTheNextEncoding) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, WavSpec());
    EXPECT_EQ(stopRequest(), 0);
    EXPECT_EQ(stopRequest(), 0);
    std::string err;
    ASSERT_EQ(Main(Args({"-b 128", "-q0", "-mj"}, in, out), &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(Mpg123Samples(out, 2), 44100);
}

TEST(Encode, FailuresLeaveNothingBehindAndSayWhy) {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    WriteWav(good, WavSpec());
    const std::string text = dir.file("text.wav");
    WriteFile(text, "this is not a WAV file at all, just some words of text");
    WavSpec three;
    three.channels = 3;
    const std::string threeCh = dir.file("three.wav");
    WriteWav(threeCh, three);
    // The same bytes, but the format tag says IEEE float.
    WavSpec f;
    f.bits = 32;
    std::string floatBytes = testutil::WavBytes(f);
    floatBytes[20] = 3;
    const std::string floatWav = dir.file("float.wav");
    WriteFile(floatWav, floatBytes);
    const std::string regular = dir.file("regular");
    WriteFile(regular, "x");
    fs::create_directory(dir.path() / "isdir.mp3");

    const std::string out = (dir.path() / "out" / "out.mp3").string();
    // Each with the kind of failure and the system's error a program words it by.
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* mentioned;
        int failure;
        int sysError;
    } cases[] = {
        {"missing input", Args({"-b 128"}, dir.file("missing.wav"), out), "missing.wav",
         VADAV_FAILURE_INPUT, ENOENT},
        {"not a WAV", Args({"-b 128"}, text, out), "text.wav", VADAV_FAILURE_FORMAT, 0},
        {"not PCM", Args({"-b 128"}, floatWav, out), "float.wav", VADAV_FAILURE_FORMAT, 0},
        {"three channels", Args({"-b 128"}, threeCh, out), "3 channels", VADAV_FAILURE_FORMAT, 0},
        {"unknown option", Args({"-b 128", "-z"}, good, out), "\"-z\"", VADAV_FAILURE_ARGUMENTS, 0},
        {"impossible bitrate", Args({"-b 144"}, good, out), "144 kbps", VADAV_FAILURE_ARGUMENTS, 0},
        // libmp3lame would quietly cap at 128 instead.
        {"impossible bitrate as a cap", Args({"-b 144", "-v3", "-c0"}, good, out), "144 kbps",
         VADAV_FAILURE_ARGUMENTS, 0},
        {"folder below a file", Args({"-b 128"}, good, regular + "/sub/out.mp3"), "regular",
         VADAV_FAILURE_OUTPUT_DIR, ENOTDIR},
        {"output is a folder", Args({"-b 128"}, good, dir.file("isdir.mp3")), "isdir.mp3",
         VADAV_FAILURE_OUTPUT, EISDIR},
        {"too few arguments", {"DUMMY", out}, "output path", VADAV_FAILURE_ARGUMENTS, 0},
    };
    fs::create_directory(dir.path() / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(out, "an older mp3");
        std::string err;
        EXPECT_NE(Main(c.args, &err), 0);
        EXPECT_EQ(err.rfind("vadav: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.mentioned), std::string::npos) << err;
        EXPECT_EQ(Entries(dir.path() / "out"), std::vector<std::string>{"out.mp3"});
        EXPECT_EQ(ReadFile(out), "an older mp3");
        // The instance API keeps the same reason instead of printing it.
        std::string reason;
        int failure = 0;
        int sysError = 0;
        EXPECT_NE(RunInstance(c.args, &reason, &failure, &sysError), 0);
        EXPECT_EQ("vadav: " + reason + "\n", err);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(sysError, c.sysError);
    }
    // A success leaves no failure behind.
    int failure = -1;
    int sysError = -1;
    EXPECT_EQ(RunInstance(Args({"-b 128"}, good, out), nullptr, &failure, &sysError), 0);
    EXPECT_EQ(failure, VADAV_FAILURE_NONE);
    EXPECT_EQ(sysError, 0);
    EXPECT_EQ(Entries(dir.path() / "isdir.mp3"), std::vector<std::string>{});
    for (const auto& name : Entries(dir.path()))
        EXPECT_EQ(name.find(".part"), std::string::npos);
}

// A WAV file shorter than its header says (a recorder that crashed) is encoded from what it
// holds, and the encoder says so with both lengths; a whole file is no such case.
TEST(Encode, InputCutShortIsEncodedAndReported) {
    TempDir dir;
    WavSpec spec;
    spec.frames = 80 * 44100;  // the header promises 80 s
    const std::string whole = dir.file("whole.wav");
    const std::string cut = dir.file("cut.wav");
    WriteWav(whole, spec);
    WriteWav(cut, spec);
    // 65 s and half a frame are left: still two chunks, so two threads.
    fs::resize_file(cut, 44 + 65 * 44100 * 4 + 2);
    struct Case {
        std::string in;
        int threads;
        int reported;
        long long encoded;
    };
    for (const Case& c : {Case{whole, 1, 0, 80 * 44100}, Case{cut, 1, 1, 65 * 44100},
                          Case{cut, 2, 1, 65 * 44100}}) {
        SCOPED_TRACE(c.in + " threads " + std::to_string(c.threads));
        const std::string out = dir.file("out.mp3");
        vadav_encoder* enc = vadav_encoder_new();
        vadav_encoder_set_threads(enc, c.threads);
        Argv a(Args({"-b 128", "-q2", "-mj"}, c.in, out));
        EXPECT_EQ(vadav_encoder_short_input(enc, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0);
        while (vadav_encoder_step(enc) > 0) {
        }
        ASSERT_EQ(vadav_encoder_end(enc), 0) << vadav_encoder_error(enc);
        vadav_status st{};
        vadav_encoder_status(enc, &st);
        EXPECT_EQ(st.threads, c.threads);
        long long promised = -1, encoded = -1;
        int rate = -1;
        EXPECT_EQ(vadav_encoder_short_input(enc, &promised, &encoded, &rate), c.reported);
        if (c.reported) {
            EXPECT_EQ(promised, 80 * 44100);
            EXPECT_EQ(encoded, 65 * 44100);
            EXPECT_EQ(rate, 44100);
        }
        EXPECT_EQ(Mpg123Samples(out, 2), c.encoded);
        // A later encoding that fails says nothing of the earlier one.
        Argv bad(Args({"-b 128"}, dir.file("missing.wav"), out));
        EXPECT_NE(vadav_encoder_run(enc, bad.argc(), bad.argv()), 0);
        EXPECT_EQ(vadav_encoder_short_input(enc, nullptr, nullptr, nullptr), 0);
        vadav_encoder_free(enc);
    }
}

TEST(Encode, UnwritableFolderFailsForAnOrdinaryUser) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    fs::permissions(in, fs::perms(0644));
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms(0555));
    const std::string out = (locked / "out.mp3").string();
    const std::string result = testutil::RunAsNobody([&] {
        std::string reason;
        const int rc = RunInstance(Args({"-b 128"}, in, out), &reason);
        return std::to_string(rc) + ":" + reason;
    });
    EXPECT_EQ(result.rfind("1:", 0), 0u) << result;
    EXPECT_NE(result.find("Permission denied"), std::string::npos) << result;
    EXPECT_EQ(Entries(locked), std::vector<std::string>{});
}

TEST(Encode, DiskFullFailsAndLeavesNothing) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    WavSpec spec;
    spec.frames = 2 * 44100;
    WriteWav(in, spec);  // about 80 kB of MP3 at 320 kbps
    const std::string out = dir.file("out.mp3");
    WriteFile(out, "an older mp3");
    const std::string errFile = dir.file("stderr.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A file size limit makes every write past 16 kB fail with EFBIG, as a full disk would.
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        Argv a(Args({"-b 320", "-q3", "-ms"}, in, out));
        _exit(_main(a.argc(), a.argv()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = ReadFile(errFile);
    EXPECT_EQ(err.rfind("vadav: ", 0), 0u) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3", "stderr.txt"}));
    EXPECT_EQ(ReadFile(out), "an older mp3");
}

// The hidden temporary files in a folder.
std::vector<std::string> PartFiles(const fs::path& dir) {
    std::vector<std::string> parts;
    for (const std::string& name : Entries(dir)) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
            parts.push_back(name);
    }
    return parts;
}

// A process that opens an encoding of `in` into `out`, encodes one block and then waits to
// be killed. Returns its pid once its temporary file exists.
pid_t StartHeldEncoding(const std::string& in, const std::string& out) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Gone with the test, even when the test fails before it kills it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        vadav_encoder* enc = vadav_encoder_new();
        Argv a(Args({"-b 128", "-q2", "-mj"}, in, out));
        const char ready =
            vadav_encoder_begin(enc, a.argc(), a.argv()) == 0 && vadav_encoder_step(enc) == 1 ? 'y'
                                                                                              : 'n';
        [[maybe_unused]] const ssize_t n = write(fds[1], &ready, 1);
        for (;;)
            pause();
    }
    close(fds[1]);
    char ready = 'n';
    if (pid > 0 && read(fds[0], &ready, 1) != 1)
        ready = 'n';
    close(fds[0]);
    if (pid > 0 && ready != 'y') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST(Encode, LeftoversOfKilledRunsGoButLiveWritersKeepTheirFiles) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    const std::string out = dir.file("song.mp3");
    const std::string other = dir.file("other.mp3");

    // kill -9 in the middle of an encoding: its temporary file stays.
    const pid_t dead = StartHeldEncoding(in, out);
    ASSERT_GT(dead, 0);
    const std::vector<std::string> deadParts = PartFiles(dir.path());
    ASSERT_EQ(deadParts.size(), 1u);
    kill(dead, SIGKILL);
    waitpid(dead, nullptr, 0);
    // Another file's leftover: that MP3 may never be written again (it may be up to date),
    // so any writer into the folder clears it.
    const pid_t deadOther = StartHeldEncoding(in, other);
    ASSERT_GT(deadOther, 0);
    kill(deadOther, SIGKILL);
    waitpid(deadOther, nullptr, 0);
    std::vector<std::string> deadOtherParts;
    for (const std::string& name : PartFiles(dir.path())) {
        if (name != deadParts[0])
            deadOtherParts.push_back(name);
    }
    ASSERT_EQ(deadOtherParts.size(), 1u);
    // Files of other programs that merely look alike stay.
    const std::vector<std::string> strangers = {".song.mp3.part", "song.mp3.elsewhere.abcdef.part",
                                                ".song.mp3.elsewhere.abc-ef.part"};
    for (const std::string& name : strangers)
        WriteFile(dir.file(name), "x");
    // Files of another host: whether its writer is alive, a lock can tell only where the
    // locks reach the server, so a fresh one stays and one quiet for an hour goes.
    const std::string foreignOld = ".song.mp3.elsewhere.abcdef.part";
    const std::string foreignNew = ".song.mp3.elsewhere.ghijkl.part";
    WriteFile(dir.file(foreignOld), "");  // as a killed writer leaves it: nothing written yet
    WriteFile(dir.file(foreignNew), "");
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file(foreignOld).c_str(), times, 0), 0);
    for (const std::string& name : strangers)
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
    std::vector<std::string> kept;
    for (const std::string& name : PartFiles(dir.path())) {
        if (name != deadParts[0] && name != foreignOld && name != deadOtherParts[0])
            kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 4u);

    // The next writer into the folder clears what was left behind, and only that.
    const pid_t alive = StartHeldEncoding(in, out);
    ASSERT_GT(alive, 0);
    std::vector<std::string> live = PartFiles(dir.path());
    EXPECT_EQ(live.size(), kept.size() + 1) << testing::PrintToString(live);
    EXPECT_TRUE(std::includes(live.begin(), live.end(), kept.begin(), kept.end()))
        << testing::PrintToString(live);

    // Writers that are alive keep their files: the process above and an encoder of this one
    // (a lock taken in this same process counts as well).
    vadav_encoder* mine = vadav_encoder_new();
    Argv a(Args({"-b 128", "-q2", "-mj"}, in, out));
    ASSERT_EQ(vadav_encoder_begin(mine, a.argc(), a.argv()), 0);
    ASSERT_EQ(vadav_encoder_step(mine), 1);
    live = PartFiles(dir.path());
    ASSERT_EQ(live.size(), kept.size() + 2);
    std::string error;
    EXPECT_EQ(RunInstance(Args({"-b 128", "-q2", "-mj"}, in, out), &error), 0) << error;
    EXPECT_EQ(PartFiles(dir.path()), live);

    // The live writers were not disturbed: this one still completes its file.
    while (vadav_encoder_step(mine) > 0) {
    }
    EXPECT_EQ(vadav_encoder_end(mine), 0) << vadav_encoder_error(mine);
    vadav_encoder_free(mine);
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    EXPECT_EQ(Mpg123Samples(out, 2), 44100);
}

// The name alone does not make a file a leftover: anyone may name a file of their own alike.
// Only a file of this user that is empty or starts as an MP3 file does (an ID3v2 tag, an MPEG
// audio frame header), as what a killed run of ours leaves does.
TEST(Encode, LeftoverCleaningTakesOnlyFilesARunOfOursCanHaveLeft) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string mine = "." + std::string(host).substr(0, 32) + ".";
    struct Leftover {
        std::string name;
        std::string bytes;
        bool othersFile;
        bool goes;
    };
    const std::vector<Leftover> files = {
        {".notes.txt" + mine + "abcdef.part", "my notes\n", false, false},
        {".a.mp3" + mine + "bcdefg.part", "", false, true},
        {".b.mp3" + mine + "cdefgh.part", std::string("ID3\x04\0\0\0\0\0\0", 10), false, true},
        {".c.mp3" + mine + "defghi.part", "\xFF\xFB\x90\x64 and the rest of a frame", false, true},
        {".d.wav" + mine + "efghij.part", "RIFF....WAVEfmt ", false, false},
        {".e.mp3" + mine + "fghijk.part", "\xFF\xFF\xFF\xFF not a frame header", false, false},
        {".f.mp3" + mine + "ghijkl.part", "", true, false},
    };
    for (const Leftover& f : files) {
        WriteFile(dir.file(f.name), f.bytes);
        if (f.othersFile) {
            ASSERT_EQ(chown(dir.file(f.name).c_str(), testutil::kNobodyId, testutil::kNobodyId), 0);
        }
    }
    std::string error;
    ASSERT_EQ(RunInstance(Args({"-b 128", "-q2"}, in, dir.file("out.mp3")), &error), 0) << error;
    for (const Leftover& f : files)
        EXPECT_EQ(fs::exists(dir.file(f.name)), !f.goes) << f.name;
}

// Whether glibc takes the text for UTF-8.
bool ValidUtf8(const std::string& s) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = s;
    std::vector<char> out(s.size() * 4 + 4);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1) && srcLeft == 0;
    iconv_close(cd);
    return ok;
}

// The temporary file's name holds the final name cut to a limit; a cut inside a character
// made a name exFAT refuses ("Invalid or incomplete multibyte or wide character"). The cut
// falls between characters of any length, is a prefix of the name and loses no more than
// that character; and a 245-byte name of three-byte characters is encoded, its temporary
// file named in valid UTF-8 meanwhile.
TEST(Encode, LongMultiByteNameIsCutBetweenCharacters) {
    for (const std::string ch : {"\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x8E\xB5"}) {
        for (std::size_t lead = 0; lead < 4; ++lead) {
            std::string name(lead, 'a');
            while (name.size() < 245)
                name += ch;
            name += ".mp3";
            const std::string cut = vadav::PartFile::NameInTemp(name);
            SCOPED_TRACE(testing::Message() << ch.size() << "-byte characters after " << lead);
            EXPECT_TRUE(ValidUtf8(cut));
            EXPECT_LE(cut.size(), 200u);
            EXPECT_GT(cut.size(), 200u - ch.size());
            EXPECT_EQ(name.compare(0, cut.size(), cut), 0);
        }
    }
    EXPECT_EQ(vadav::PartFile::NameInTemp("take1.mp3"), "take1.mp3");

    TempDir dir;
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    std::string name = "a";
    for (int i = 0; i < 80; ++i)
        name += "\xE3\x81\x82";
    name += ".mp3";
    ASSERT_EQ(name.size(), 245u);
    const std::string out = dir.file(name);
    vadav_encoder* enc = vadav_encoder_new();
    Argv a(Args({"-b 128", "-q2"}, in, out));
    ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0) << vadav_encoder_error(enc);
    EXPECT_EQ(vadav_encoder_step(enc), 1);
    const std::vector<std::string> parts = PartFiles(dir.path());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(ValidUtf8(parts[0])) << parts[0];
    EXPECT_LE(parts[0].size(), 255u);
    while (vadav_encoder_step(enc) > 0) {
    }
    EXPECT_EQ(vadav_encoder_end(enc), 0) << vadav_encoder_error(enc);
    vadav_encoder_free(enc);
    EXPECT_EQ(Mpg123Samples(out, 2), 44100);
}

// The output folder made read-only while the file is written: the rename fails, and so does
// the removal of the finished temporary file. Its sound is not left behind (it is emptied),
// the reason names the MP3 that was not written and the file left, and the next encoding
// into the folder, once it can be written again, removes it.
TEST(Encode, FailedRenameLeavesNoFinishedFileAndNamesTheMp3) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    fs::permissions(in, fs::perms(0644));
    const fs::path folder = dir.path() / "out";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), testutil::kNobodyId, testutil::kNobodyId), 0);
    const std::string out = (folder / "song.mp3").string();
    const std::string result = testutil::RunAsNobody([&] {
        vadav_encoder* enc = vadav_encoder_new();
        Argv a(Args({"-b 128", "-q2"}, in, out));
        if (vadav_encoder_begin(enc, a.argc(), a.argv()) != 0 || vadav_encoder_step(enc) != 1)
            return std::string("<begin failed>");
        fs::permissions(folder, fs::perms(0555));
        while (vadav_encoder_step(enc) > 0) {
        }
        std::string r = std::to_string(vadav_encoder_end(enc)) + "|" + vadav_encoder_error(enc);
        vadav_encoder_free(enc);
        fs::permissions(folder, fs::perms(0755));
        for (const std::string& name : Entries(folder))
            r += "|" + name + "=" + std::to_string(fs::file_size(folder / name));
        std::string error;
        if (RunInstance(Args({"-b 128", "-q2"}, in, (folder / "other.mp3").string()), &error) != 0)
            return "<second encoding failed: " + error + ">";
        r += "|after:";
        for (const std::string& name : Entries(folder))
            r += name + " ";
        return r;
    });
    EXPECT_EQ(result.rfind("1|" + out + " was not written: ", 0), 0u) << result;
    EXPECT_NE(result.find("Permission denied"), std::string::npos) << result;
    EXPECT_NE(result.find("was emptied"), std::string::npos) << result;
    const std::size_t left = result.find("|.song.mp3.");
    ASSERT_NE(left, std::string::npos) << result;
    EXPECT_NE(result.find(".part=0|after:", left), std::string::npos) << result;
    EXPECT_EQ(result.substr(result.find("|after:")), "|after:other.mp3 ") << result;
}

TEST(Encode, MissingFoldersAreMadeAndFilesGetTheUsualPermissions) {
    TempDir dir;
    const std::string in = dir.file("-in.wav");  // a path that looks like an option
    WriteWav(in, WavSpec());
    for (const mode_t mask : {mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const std::string out =
            (dir.path() / ("m" + std::to_string(mask)) / "b c" / "-out.mp3").string();
        const mode_t old = umask(mask);
        const int rc = Main(Args({"-b 128", "-q0", "-mj"}, in, out));
        umask(old);
        ASSERT_EQ(rc, 0);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        ASSERT_EQ(stat(fs::path(out).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
        EXPECT_EQ(Mpg123Samples(out, 2), 44100);
        EXPECT_EQ(Entries(fs::path(out).parent_path()), std::vector<std::string>{"-out.mp3"});
    }
}

TEST(Encode, StepsOnChangingThreadsAndParallelEncodersGiveTheSameFile) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    WriteWav(in, WavSpec());
    const auto opts = std::vector<std::string>{"-b 160", "-q0", "-mj", "-v3", "-c1"};
    ASSERT_EQ(RunInstance(Args(opts, in, dir.file("one.mp3"))), 0);
    const std::string reference = ReadFile(dir.file("one.mp3"));

    // Every step on a thread of its own, one after another.
    vadav_encoder* enc = vadav_encoder_new();
    Argv a(Args(opts, in, dir.file("hopping.mp3")));
    ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0);
    int r = 1;
    while (r > 0)
        std::thread([&] { r = vadav_encoder_step(enc); }).join();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(vadav_encoder_end(enc), 0);
    vadav_encoder_free(enc);
    EXPECT_TRUE(ReadFile(dir.file("hopping.mp3")) == reference);

    // Two encoders at the same time.
    int rc1 = -1, rc2 = -1;
    std::thread t1([&] { rc1 = RunInstance(Args(opts, in, dir.file("p1.mp3"))); });
    std::thread t2([&] { rc2 = RunInstance(Args(opts, in, dir.file("p2.mp3"))); });
    t1.join();
    t2.join();
    EXPECT_EQ(rc1, 0);
    EXPECT_EQ(rc2, 0);
    EXPECT_TRUE(ReadFile(dir.file("p1.mp3")) == reference);
    EXPECT_TRUE(ReadFile(dir.file("p2.mp3")) == reference);
}

// ---- progress figures ------------------------------------------------------------------

TEST(Status, FiguresBeforeDuringAndAfterAnEncoding) {
    const struct {
        std::vector<std::string> opts;
        int kbps;
        int level;
        bool vbr;
    } cases[] = {
        {{"-b 128", "-q0", "-mj"}, 128, 0, false},
        {{"-b 160", "-q0", "-ms", "-v3", "-c0"}, -160, 3, true},
    };
    TempDir dir;
    WavSpec spec;
    spec.frames = 3 * 44100;
    const std::string in = dir.file("in.wav");
    WriteWav(in, spec);
    const std::regex timeText(R"(\d\d:\d\d)");
    const std::regex progressText(R"((\d{4,}) ([ \d]\d|100)%)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kbps);
        const std::string out = dir.file("out.mp3");
        vadav_encoder* enc = vadav_encoder_new();
        vadav_status st{};
        EXPECT_EQ(vadav_encoder_status(enc, &st), 0);
        EXPECT_EQ(st.percent, 0);
        EXPECT_EQ(st.running, 0);

        Argv a(Args(c.opts, in, out));
        ASSERT_EQ(vadav_encoder_begin(enc, a.argc(), a.argv()), 0);
        EXPECT_EQ(vadav_encoder_status(enc, &st), 1);
        EXPECT_EQ(st.running, 1);
        EXPECT_EQ(st.percent, 0);
        EXPECT_EQ(st.samplesTotal, spec.frames);

        // A second thread watches all the while; its view must only ever move forward.
        std::atomic<bool> done{false};
        int watched = 0;
        bool forward = true;
        std::thread watcher([&] {
            int last = 0;
            while (!done.load()) {
                vadav_status w{};
                vadav_encoder_status(enc, &w);
                forward = forward && w.percent >= last && w.percent <= 100 &&
                          std::regex_match(w.timeText, timeText) &&
                          std::regex_match(w.progressText, progressText);
                last = w.percent;
                ++watched;
                std::this_thread::yield();
            }
        });
        int last = 0;
        long long steps = 0;
        int r;
        while ((r = vadav_encoder_step(enc)) > 0) {
            ++steps;
            vadav_encoder_status(enc, &st);
            EXPECT_EQ(st.samplesDone, std::min<long long>(steps * kBlock, spec.frames));
            EXPECT_GE(st.percent, last);
            last = st.percent;
            EXPECT_EQ(st.kbps, c.kbps);
            EXPECT_EQ(st.vbrLevel, c.level);
            if (steps == 10) {
                EXPECT_GT(st.framesDone, 0);
                EXPECT_GT(st.mp3Bytes, 0);
                EXPECT_GT(st.errorRate, 0.0f);
                EXPECT_LT(st.errorRate, 0.1f);
                if (c.vbr) {
                    EXPECT_GT(st.averageKbps, 0.0f);
                } else {
                    EXPECT_EQ(st.averageKbps, 0.0f);
                }
            }
        }
        EXPECT_EQ(r, 0);
        EXPECT_LT(last, 100);
        ASSERT_EQ(vadav_encoder_end(enc), 0);
        done = true;
        watcher.join();
        EXPECT_TRUE(forward);
        EXPECT_GT(watched, 0);

        // The figures of the finished encoding stay, and they agree with ffprobe.
        EXPECT_EQ(vadav_encoder_status(enc, &st), 1);
        EXPECT_EQ(st.running, 0);
        EXPECT_EQ(st.percent, 100);
        EXPECT_EQ(st.samplesDone, spec.frames);
        const std::string json = ProbeCountingFrames(out);
        EXPECT_EQ(std::to_string(st.framesDone), JsonValue(json, "nb_read_frames"));
        EXPECT_EQ(st.mp3Bytes, static_cast<long long>(fs::file_size(out)));
        std::smatch m;
        const std::string progress = st.progressText;
        ASSERT_TRUE(std::regex_match(progress, m, progressText)) << progress;
        EXPECT_EQ(std::stoi(m[1]), st.framesDone);
        EXPECT_EQ(m[2], "100");
        if (c.vbr) {
            EXPECT_NEAR(st.averageKbps, std::stod(JsonValue(json, "bit_rate")) / 1000,
                        0.03 * st.averageKbps);
        }
        vadav_encoder_free(enc);
    }
}

// The error rate compares the decoded MP3 with the input: a clean tone coded at a high
// bitrate is close, a low bitrate (which also resamples) is further off, and a 3 kHz tone
// would be far off if the two were out of step by even one sample.
TEST(Status, ErrorRateMeasuresTheCodingError) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    auto rate = [&](double freq, int kbps) {
        WavSpec spec;
        spec.freq = freq;
        WriteWav(in, spec);
        vadav_encoder* enc = vadav_encoder_new();
        Argv a(Args({"-b " + std::to_string(kbps), "-q0", "-mj"}, in, out));
        EXPECT_EQ(vadav_encoder_run(enc, a.argc(), a.argv()), 0);
        vadav_status st{};
        vadav_encoder_status(enc, &st);
        vadav_encoder_free(enc);
        return st.errorRate;
    };
    const float clean = rate(440, 192);
    const float low = rate(440, 32);
    const float high = rate(3000, 192);
    const float highLow = rate(3000, 32);
    EXPECT_GT(clean, 0.0f);
    EXPECT_LT(clean, 0.002f);
    EXPECT_GT(low, 2 * clean);
    EXPECT_LT(low, 0.1f);
    EXPECT_LT(high, 0.002f);
    EXPECT_GT(highLow, high);
    EXPECT_LT(highLow, 0.1f);
}

TEST(Status, DisplayInfoOfTheDefaultEncoder) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.mp3");
    WriteWav(in, WavSpec());

    char* timeText = nullptr;
    char* progress = nullptr;
    int percent = -1, kbps = -1, level = -1;
    float errorRate = -1, average = -1;
    // After a call that could not start there is nothing to show.
    EXPECT_NE(Main(Args({"-q9"}, in, out)), 0);
    EXPECT_EQ(
        dll_get_disp_info(&timeText, &percent, &progress, &kbps, &errorRate, &average, &level), 0);
    ASSERT_NE(timeText, nullptr);
    ASSERT_NE(progress, nullptr);
    EXPECT_STREQ(timeText, "");
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(kbps, 0);

    ASSERT_EQ(Main(Args({"-b 192", "-q1", "-mJ", "-v2", "-ca"}, in, out)), 0);
    EXPECT_EQ(
        dll_get_disp_info(&timeText, &percent, &progress, &kbps, &errorRate, &average, &level), 1);
    EXPECT_TRUE(std::regex_match(timeText, std::regex(R"(\d\d:\d\d)"))) << timeText;
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"(\d{4} 100%)"))) << progress;
    EXPECT_EQ(kbps, -192);
    EXPECT_EQ(level, 2);
    EXPECT_GT(errorRate, 0.0f);
    EXPECT_GT(average, 0.0f);

    // Each thread has its own copy of the texts.
    const std::string mine = timeText;
    char* otherTime = nullptr;
    std::thread([&] {
        dll_get_disp_info(&otherTime, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }).join();
    EXPECT_NE(otherTime, timeText);
    EXPECT_EQ(timeText, mine);
}

TEST(Exports, SharedLibraryExportsExactlyTheApi) {
    const auto r = testutil::Run("nm -D --defined-only " + Sh(VADAV_SHARED_LIBRARY));
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        const std::size_t end = r.out.find('\n', pos);
        const std::string line = r.out.substr(pos, end - pos);
        pos = end == std::string::npos ? r.out.size() : end + 1;
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos)
            names.push_back(line.substr(space + 1));
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> want = {
        "_main",
        "dll_get_disp_info",
        "readWavInfo",
        "stopRequest",
        "vadav_bitrate_for",
        "vadav_encoder_begin",
        "vadav_encoder_bitrate",
        "vadav_encoder_end",
        "vadav_encoder_error",
        "vadav_encoder_failure",
        "vadav_encoder_free",
        "vadav_encoder_new",
        "vadav_encoder_notes",
        "vadav_encoder_replaced_samples",
        "vadav_encoder_run",
        "vadav_encoder_set_threads",
        "vadav_encoder_short_input",
        "vadav_encoder_status",
        "vadav_encoder_step",
        "vadav_encoder_stop",
        "vadav_read_sound_coding",
        "vadav_read_sound_info",
        "vadav_remove_leftovers",
        "vadav_sound_problem",
    };
    EXPECT_EQ(names, want);
}

}  // namespace
