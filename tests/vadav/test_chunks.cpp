// One file cut into chunks and joined again: the joined stream is judged by mpg123 and ffmpeg,
// its sound is compared with the input and with the file encoded uncut, and its bytes are the
// same whatever the number of threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "mp3judge.h"
#include "testutil.h"
#include "vadav/encode/layer3.h"
#include "vadav/encoder.h"
#include "vadav/vadav.h"

namespace {

namespace fs = std::filesystem;
using mp3judge::Args;
using mp3judge::Decode;
using testutil::Argv;
using testutil::Entries;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;

constexpr int kRate = 44100;
constexpr int kFrame = 1152;
constexpr int kDelay = 576;  // libmp3lame's encoder delay at 44.1 kHz

// Interleaved 16-bit stereo.
using Pcm = std::vector<std::int16_t>;

void WritePcmWav(const std::string& path, const Pcm& pcm, int rate = kRate, int channels = 2) {
    const std::string data(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
    testutil::WriteFile(path, testutil::PcmWav(rate, channels, 16, data));
}

std::int16_t Clip(double x) {
    return std::int16_t(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
}

// A sine sweeping up and down between 100 Hz and 8 kHz (exponentially, one way in 5 s), the
// right channel a fifth above the left, under a little noise.
Pcm Sweep(long frames) {
    Pcm pcm(std::size_t(frames) * 2);
    double phase[2] = {0, 0};
    std::uint32_t noise = 1;
    for (long i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double u = std::fmod(t, 10.0);
        const double pos = u < 5.0 ? u / 5.0 : (10.0 - u) / 5.0;
        const double f = 100.0 * std::pow(80.0, pos);
        for (int c = 0; c < 2; ++c) {
            phase[c] += 2 * M_PI * f * (c == 0 ? 1.0 : 1.5) / kRate;
            noise = noise * 1664525u + 1013904223u;
            const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.01;
            pcm[std::size_t(i * 2 + c)] = Clip(0.4 * std::sin(phase[c]) + n);
        }
    }
    return pcm;
}

// Silence, and at each of the given input frames a hard attack: a noise burst with a chord
// that dies away over a third of a second.
Pcm SilenceThenTransients(long frames, const std::vector<long>& at) {
    Pcm pcm(std::size_t(frames) * 2, 0);
    std::uint32_t noise = 7;
    for (const long start : at) {
        for (long i = start; i < std::min(frames, start + kRate / 3); ++i) {
            const double t = double(i - start) / kRate;
            const double env = 0.8 * std::exp(-t * 12.0);
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double n = double(noise >> 8) / double(1 << 24) - 0.5;
                const double chord =
                    std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t + c);
                pcm[std::size_t(i * 2 + c)] = Clip(env * (0.5 * n + 0.25 * chord));
            }
        }
    }
    return pcm;
}

// Signal and error energy of the decoded sound against the input, over input frames
// [first, last).
struct Energy {
    double signal = 0;
    double error = 0;
    double snr() const { return 10.0 * std::log10(signal / std::max(error, 1e-9)); }
};

Energy Compare(const Pcm& input, const Pcm& decoded, long first, long last, int channels = 2) {
    Energy e;
    const long frames = long(std::min(input.size(), decoded.size())) / channels;
    for (long i = std::max(0L, first); i < std::min(last, frames); ++i) {
        for (int c = 0; c < channels; ++c) {
            const double x = input[std::size_t(i * channels + c)];
            const double d = decoded[std::size_t(i * channels + c)] - x;
            e.signal += x * x;
            e.error += d * d;
        }
    }
    return e;
}

struct Result {
    int rc = -1;
    std::string error;
    std::vector<std::int64_t> seams;
    vadav_status status{};
};

// Chunks far shorter than the library's own, so that short files have several seams; 0
// encodes uncut.
constexpr std::int64_t kTestChunk = 300;

Result Encode(int threads, std::vector<std::string> options, const std::string& in,
              const std::string& out, std::int64_t chunkFrames = kTestChunk) {
    vadav::Encoder enc;
    enc.setThreads(threads);
    enc.setChunkFrames(chunkFrames);
    Argv a(Args(options, in, out));
    Result r;
    r.rc = enc.run(a.argc(), a.argv());
    r.error = enc.error();
    r.seams = enc.seams();
    enc.status(r.status);
    return r;
}

std::string FfmpegErrors(const std::string& mp3) {
    return testutil::Run("ffmpeg -nostdin -v error -i " + Sh(mp3) + " -f null - 2>&1").out;
}

// ---- seams -----------------------------------------------------------------------------

struct SeamCase {
    const char* name;
    std::vector<std::string> options;
    bool transients;  // silence with attacks at the chunk boundaries, else the sweep
};

class Seams : public ::testing::TestWithParam<SeamCase> {};

// Four chunks of a 24-second file, so three seams, each where the sound is hardest to join: in
// a running sweep, and where an attack follows silence. One thread and three give the same
// bytes, which sound as the file encoded uncut does.
TEST_P(Seams, JoinedStreamIsValidAndSoundsAsTheUncutOne) {
    const SeamCase& c = GetParam();
    TempDir dir;
    const long frames = 24L * kRate;
    // Where the library cuts it: from the MP3 frames it makes, the delay included.
    const std::vector<std::int64_t> starts =
        vadav::ChunkLayout((frames + kDelay) / kFrame, kTestChunk);
    ASSERT_EQ(starts.size(), 4u);
    std::vector<long> boundaries;
    for (std::size_t k = 1; k < starts.size(); ++k)
        boundaries.push_back(long(starts[k]) * kFrame - kDelay);
    const Pcm input = c.transients ? SilenceThenTransients(frames, boundaries) : Sweep(frames);
    const std::string in = dir.file("in.wav");
    WritePcmWav(in, input);
    const std::string plain = dir.file("plain.mp3");
    const std::string one = dir.file("one.mp3");
    const std::string three = dir.file("three.mp3");
    const Result r0 = Encode(1, c.options, in, plain, 0);
    const Result r1 = Encode(1, c.options, in, one);
    const Result r3 = Encode(3, c.options, in, three);
    ASSERT_EQ(r0.rc, 0) << r0.error;
    ASSERT_EQ(r1.rc, 0) << r1.error;
    ASSERT_EQ(r3.rc, 0) << r3.error;
    EXPECT_TRUE(r0.seams.empty());
    EXPECT_EQ(r1.status.threads, 1);
    EXPECT_EQ(r3.status.threads, 3);
    ASSERT_EQ(r3.seams.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // A seam lands on the chunk boundary or within the few frames searched around it.
        const std::int64_t nominal = starts[k + 1];
        EXPECT_GE(r3.seams[k], nominal - 8) << "seam " << k;
        EXPECT_LT(r3.seams[k], nominal + 24) << "seam " << k;
    }
    EXPECT_EQ(r1.seams, r3.seams);
    EXPECT_TRUE(ReadFile(one) == ReadFile(three)) << "one thread and three differ";

    EXPECT_EQ(FfmpegErrors(three), "");
    const Pcm d0 = Decode(plain);
    const Pcm d3 = Decode(three);
    EXPECT_EQ(d3.size(), input.size()) << "mpg123 plays exactly the input's samples";
    const Energy all0 = Compare(input, d0, 0, frames);
    const Energy all3 = Compare(input, d3, 0, frames);
    EXPECT_NEAR(all3.snr(), all0.snr(), 0.1);
    for (const std::int64_t s : r3.seams) {
        const long first = long(s - 2) * kFrame - kDelay;
        const long last = long(s + 2) * kFrame - kDelay;
        const Energy e0 = Compare(input, d0, first, last);
        const Energy e3 = Compare(input, d3, first, last);
        if (e0.signal > 0) {
            EXPECT_GE(e3.snr(), e0.snr() - 1.0) << "at the seam before frame " << s;
        } else {
            // Silence on both sides: nothing may come out of it.
            EXPECT_LE(e3.error, e0.error + 1.0) << "at the seam before frame " << s;
        }
    }

    // Bitrate: constant stays exactly constant; variable close to the uncut encoding.
    const double size0 = double(fs::file_size(plain));
    const double size3 = double(fs::file_size(three));
    if (c.options[0] == "-b 128" && c.options.size() == 3) {
        EXPECT_NEAR(size3, size0, 3.0);  // the padding bytes of a frame or two at most
        const std::string bitrate =
            testutil::Run("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Sh(three))
                .out;
        EXPECT_EQ(bitrate, "128000\n");
    } else {
        EXPECT_NEAR(size3 / size0, 1.0, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, Seams,
    ::testing::Values(SeamCase{"SweepCbr", {"-b 128", "-q0", "-mj"}, false},
                      SeamCase{"SweepVbr", {"-b 320", "-q0", "-mj", "-v3"}, false},
                      SeamCase{"AttackCbr", {"-b 128", "-q0", "-mj"}, true},
                      SeamCase{"AttackVbr", {"-b 320", "-q0", "-mj", "-v3"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- other streams ---------------------------------------------------------------------

struct FormatCase {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> options;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// MPEG-2 frames (half the samples, 8-bit main_data_begin), mono side information, and
// frames too small for a tag frame all join into streams that play as the uncut ones, the
// same bytes on one thread and on four.
TEST_P(Formats, JoinIntoAStreamThatPlaysLikeTheUncutOne) {
    const FormatCase& c = GetParam();
    TempDir dir;
    testutil::WavSpec spec;
    spec.sampleRate = c.rate;
    spec.channels = c.channels;
    spec.frames = 30L * c.rate;
    spec.freq = 1000;
    const std::string in = dir.file("in.wav");
    testutil::WriteWav(in, spec);
    const std::string plain = dir.file("plain.mp3");
    const std::string one = dir.file("one.mp3");
    const std::string four = dir.file("four.mp3");
    const Result r0 = Encode(1, c.options, in, plain, 0);
    const Result r1 = Encode(1, c.options, in, one);
    const Result r4 = Encode(4, c.options, in, four);
    ASSERT_EQ(r0.rc, 0) << r0.error;
    ASSERT_EQ(r1.rc, 0) << r1.error;
    ASSERT_EQ(r4.rc, 0) << r4.error;
    EXPECT_GE(r4.seams.size(), 2u);
    EXPECT_EQ(r4.status.threads, int(std::min<std::size_t>(4, r4.seams.size() + 1)));
    EXPECT_TRUE(ReadFile(one) == ReadFile(four)) << "one thread and four differ";
    EXPECT_EQ(FfmpegErrors(four), "");
    const Pcm d0 = Decode(plain);
    const Pcm d4 = Decode(four);
    EXPECT_EQ(d4.size(), d0.size());
    std::vector<std::int16_t> input(std::size_t(spec.frames * spec.channels));
    const std::string pcm = testutil::PcmData(spec);
    std::memcpy(input.data(), pcm.data(), pcm.size());
    const long frames = long(spec.frames);
    EXPECT_NEAR(Compare(input, d4, 0, frames, c.channels).snr(),
                Compare(input, d0, 0, frames, c.channels).snr(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Chunks, Formats,
                         ::testing::Values(FormatCase{"Mpeg2Stereo", 22050, 2, {"-b 64"}},
                                           FormatCase{"MonoVbr", 48000, 1, {"-b 320", "-v4"}},
                                           FormatCase{"NoTagFrame", 44100, 2, {"-b 32"}}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- when not to cut -------------------------------------------------------------------

// A file too short for a second chunk (its rest would be under 256 frames), or one that is
// resampled, is not cut: the same bytes as uncut, whatever the threads. One frame more and
// it is cut.
TEST(Chunks, ShortOrResampledInputIsNotCut) {
    TempDir dir;
    struct Case {
        int rate;
        long frames;
        std::size_t seams;
    };
    const long longestUncut = (kTestChunk + 255) * kFrame - kDelay;
    for (const Case c : {Case{44100, longestUncut, 0}, Case{44100, longestUncut + kFrame, 1},
                         Case{96000, 30L * 96000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " samples");
        testutil::WavSpec spec;
        spec.sampleRate = c.rate;
        spec.frames = c.frames;
        const std::string in = dir.file("in.wav");
        testutil::WriteWav(in, spec);
        const Result r0 = Encode(1, {"-b 128", "-q2"}, in, dir.file("plain.mp3"), 0);
        const Result r8 = Encode(8, {"-b 128", "-q2"}, in, dir.file("eight.mp3"));
        ASSERT_EQ(r8.rc, 0) << r8.error;
        EXPECT_EQ(r8.seams.size(), c.seams);
        if (c.seams == 0) {
            EXPECT_EQ(r8.status.threads, 1);
            EXPECT_TRUE(ReadFile(dir.file("plain.mp3")) == ReadFile(dir.file("eight.mp3")));
        }
    }
}

// ---- stop ------------------------------------------------------------------------------

int ThreadsOfThisProcess() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A stop reaches every chunk's thread: each encodes at most one more block of input, all of
// them are gone when the encoding returns, and no file is left. On one thread the chunks are
// encoded inside the steps, which stop as promptly. The library's own chunk length: two
// minutes make three chunks.
TEST(Chunks, StopEndsEveryChunkWithinOneBlockAndLeavesNothing) {
    TempDir dir;
    testutil::WavSpec spec;
    spec.frames = 120L * kRate;
    const std::string in = dir.file("in.wav");
    testutil::WriteWav(in, spec);
    const std::string out = dir.file("out.mp3");
    // A first thread makes the runtime start its helpers (ThreadSanitizer has one).
    std::thread([] {}).join();
    const int before = ThreadsOfThisProcess();

    for (const int threads : {3, 1}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        vadav_encoder* enc = vadav_encoder_new();
        ASSERT_EQ(vadav_encoder_set_threads(enc, threads), 0);
        EXPECT_NE(vadav_encoder_set_threads(enc, -1), 0);
        Argv a(Args({"-b 128", "-q0"}, in, out));
        int rc = 0;
        std::thread worker([&] { rc = vadav_encoder_run(enc, a.argc(), a.argv()); });
        vadav_status st{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((vadav_encoder_status(enc, &st) == 0 || st.samplesDone < 3 * vadav::kBlockFrames) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(st.threads, threads);
        vadav_encoder_stop(enc);
        vadav_encoder_status(enc, &st);
        const long long atStop = st.samplesDone;
        worker.join();
        vadav_encoder_status(enc, &st);
        EXPECT_NE(rc, 0);
        EXPECT_STREQ(vadav_encoder_error(enc), "stopped");
        EXPECT_LE(st.samplesDone - atStop, threads * vadav::kBlockFrames);
        EXPECT_LT(st.samplesDone, spec.frames);
        EXPECT_EQ(st.running, 0);
        EXPECT_EQ(ThreadsOfThisProcess(), before);  // no chunk thread outlives the encoding
        vadav_encoder_free(enc);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"in.wav"});
    }
}

// ---- priority --------------------------------------------------------------------------

// The nice value of each thread of this process but the calling one.
std::vector<int> NiceOfOtherThreads() {
    std::vector<int> nices;
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        if (e.path().filename() == self)
            continue;
        const std::string stat = ReadFile((e.path() / "stat").string());
        // Fields after the command's closing parenthesis; nice is the 19th field overall.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {
        }
        nices.push_back(std::stoi(field));
    }
    return nices;
}

// Lowering the priority of the thread that drives the encoding lowers the chunks' threads too
// (the window's priority setting keeps working with several threads).
TEST(Chunks, ChunkThreadsFollowTheDriverDown) {
    TempDir dir;
    testutil::WavSpec spec;
    spec.frames = 60L * kRate;
    const std::string in = dir.file("in.wav");
    testutil::WriteWav(in, spec);
    std::vector<int> seen;
    int nicedThreads = 0;
    // Three steps below where the test runs (it may run niced already).
    errno = 0;
    const int lowered = std::min(19, getpriority(PRIO_PROCESS, 0) + 3);
    std::thread driver([&] {
        vadav::Encoder enc;
        enc.setThreads(2);
        enc.setChunkFrames(kTestChunk);
        Argv a(Args({"-b 128", "-q0"}, in, dir.file("out.mp3")));
        ASSERT_EQ(enc.begin(a.argc(), a.argv()), 0);
        ASSERT_EQ(enc.step(), 1);
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), lowered), 0);
        // Each chunk's thread looks at the driver every few blocks it encodes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(enc.step(), 1);
            seen = NiceOfOtherThreads();
            nicedThreads = int(std::count(seen.begin(), seen.end(), lowered));
            if (nicedThreads >= 2)
                break;
        }
        enc.stop();
        EXPECT_LT(enc.step(), 0);
        EXPECT_NE(enc.end(), 0);
    });
    driver.join();
    // The test's main thread as it was, the two chunks' threads lowered.
    EXPECT_EQ(nicedThreads, 2) << testing::PrintToString(seen);
}

// ---- the input changing under the encoding -----------------------------------------------

enum class Meddle { RenameOver, RewriteSameSize, RewriteShorter, Remove };

// Sets a file's times an hour back, as a recording made before the encoding has them, so that
// a rewrite shows in the modification time however fast it follows.
void AgeFile(const std::string& path) {
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A WAV file replaced, rewritten or removed between two steps of its encoding, cut into
// chunks (the later ones not begun yet) or not, read by the WAV reader or by libsndfile (a rate
// that is converted): the encoding ends without an MP3, the one that was there stays, nothing
// else is left, and the kind and text say what happened to the file.
TEST(Chunks, InputReplacedRewrittenOrRemovedWhileEncodedKeepsTheOldMp3) {
    TempDir dir;
    const std::string in = dir.file("take.wav");
    const std::string out = dir.file("take.mp3");
    struct Input {
        int rate;
        std::int64_t chunk;
        const char* option;
    };
    struct Case {
        Meddle meddle;
        int kind;
        const char* text;
    };
    for (const Input input :
         {Input{kRate, 0, "-ic"}, Input{kRate, kTestChunk, "-ic"}, Input{96000, 0, "-ia"}}) {
        // The recording, and what replaces it: a sine of another pitch.
        testutil::WavSpec first;
        first.sampleRate = input.rate;
        first.frames = 24L * input.rate;
        testutil::WavSpec other = first;
        other.freq = 1000;
        for (const Case c :
             {Case{Meddle::RenameOver, VADAV_FAILURE_CHANGED, ": changed while it was encoded"},
              Case{Meddle::RewriteSameSize, VADAV_FAILURE_CHANGED,
                   ": changed while it was encoded"},
              Case{Meddle::RewriteShorter, VADAV_FAILURE_CHANGED, ": changed while it was encoded"},
              Case{Meddle::Remove, VADAV_FAILURE_REMOVED, ": was removed while it was encoded"}}) {
            SCOPED_TRACE(testing::Message() << input.rate << " Hz, chunks of " << input.chunk
                                            << ", case " << int(c.meddle));
            testutil::WriteWav(in, first);
            AgeFile(in);
            testutil::WriteFile(out, "an older mp3");
            vadav::Encoder enc;
            enc.setThreads(1);
            enc.setChunkFrames(input.chunk);
            Argv a(Args({"-b 128", "-q2", input.option}, in, out));
            ASSERT_EQ(enc.begin(a.argc(), a.argv()), 0) << enc.error();
            ASSERT_EQ(enc.step(), 1);
            ASSERT_EQ(enc.step(), 1);
            const std::string replacement = dir.file("new.wav");
            switch (c.meddle) {
                case Meddle::RenameOver:
                    testutil::WriteWav(replacement, other);
                    AgeFile(replacement);  // older still than the MP3 would be
                    ASSERT_EQ(rename(replacement.c_str(), in.c_str()), 0);
                    break;
                case Meddle::RewriteSameSize: {
                    // Written over in place, as a recorder that reuses its file does.
                    const std::string bytes = testutil::WavBytes(other);
                    FILE* f = fopen(in.c_str(), "r+b");
                    ASSERT_NE(f, nullptr);
                    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
                    ASSERT_EQ(fclose(f), 0);
                    break;
                }
                case Meddle::RewriteShorter: {
                    testutil::WavSpec shorter = other;
                    shorter.frames = 2L * input.rate;
                    testutil::WriteWav(in, shorter);
                    break;
                }
                case Meddle::Remove:
                    ASSERT_EQ(unlink(in.c_str()), 0);
                    break;
            }
            int r = 1;
            while ((r = enc.step()) > 0) {
            }
            EXPECT_NE(enc.end(), 0);
            EXPECT_EQ(std::string(enc.error()), in + c.text);
            int sysError = -1;
            EXPECT_EQ(enc.failure(sysError), c.kind);
            EXPECT_TRUE(testutil::ReadFile(out) == "an older mp3");
            std::vector<std::string> expected{"take.mp3", "take.wav"};
            if (c.meddle == Meddle::Remove)
                expected.pop_back();
            EXPECT_EQ(Entries(dir.path()), expected);
        }
    }
}

// The chunks of one encoding read the file it opened, whatever its name means when each chunk
// begins: here another recording holds the name while every chunk is encoded, and the first
// is back before the end. The MP3 is the first recording throughout, with none of the other's
// sound in any chunk.
TEST(Chunks, EveryChunkReadsTheFileTheEncodingOpened) {
    TempDir dir;
    const std::string in = dir.file("take.wav");
    const std::string kept = dir.file("kept.wav");
    const std::string out = dir.file("take.mp3");
    testutil::WavSpec sine;
    sine.frames = 24L * kRate;
    testutil::WriteWav(in, sine);
    AgeFile(in);
    ASSERT_EQ(link(in.c_str(), kept.c_str()), 0);
    testutil::WavSpec silence = sine;
    silence.amplitude = 0;
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        vadav::Encoder enc;
        enc.setThreads(threads);
        enc.setChunkFrames(kTestChunk);
        Argv a(Args({"-b 128", "-q2"}, in, out));
        ASSERT_EQ(enc.begin(a.argc(), a.argv()), 0);
        testutil::WriteWav(dir.file("silence.wav"), silence);
        ASSERT_EQ(rename(dir.file("silence.wav").c_str(), in.c_str()), 0);
        int r = 1;
        while ((r = enc.step()) > 0) {
        }
        ASSERT_EQ(r, 0) << enc.error();
        ASSERT_EQ(link(kept.c_str(), dir.file("back.wav").c_str()), 0);
        ASSERT_EQ(rename(dir.file("back.wav").c_str(), in.c_str()), 0);
        ASSERT_EQ(enc.end(), 0) << enc.error();
        EXPECT_EQ(enc.seams().size(), 3u);
        // Every second of the MP3 holds the sine (RMS 0.35), none the silence.
        const std::vector<std::int16_t> pcm = Decode(out);
        ASSERT_EQ(pcm.size(), std::size_t(sine.frames) * 2);
        for (long second = 0; second < 24; ++second) {
            const std::vector<std::int16_t> part(pcm.begin() + second * kRate * 2,
                                                 pcm.begin() + (second + 1) * kRate * 2);
            EXPECT_GT(mp3judge::Rms(part, 2, 0), 0.3) << "second " << second;
        }
    }
}

}  // namespace

namespace {

// The tag frame of a joined stream is filled in only when it is one: anything else (cut short,
// an audio frame) is refused untouched, and the encoding fails rather than keep the first
// chunk's figures.
TEST(Chunks, TagFrameIsFilledInOnlyWhenItIsOne) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::string mp3 = dir.file("ref.mp3");
    testutil::WriteWav(wav);
    ASSERT_EQ(testutil::Run("lame --silent -b 128 " + Sh(wav) + " " + Sh(mp3)).status, 0);
    // Where the first two audio frames begin, as ffprobe sees them: the tag frame lies before.
    std::istringstream lines(
        testutil::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=pos " +
                      Sh(mp3))
            .out);
    std::vector<long long> starts;
    for (std::string line; std::getline(lines, line) && starts.size() < 2;) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            starts.push_back(std::stoll(line));
    }
    ASSERT_EQ(starts.size(), 2u);
    const long long first = starts[0];
    const long long second = starts[1];
    const std::string bytes = ReadFile(mp3);
    ASSERT_GT(first, 100);
    const std::vector<std::int64_t> offsets{first, second};
    struct Case {
        const char* what;
        std::string frame;
        bool filled;
    } cases[] = {
        {"the tag frame", bytes.substr(0, std::size_t(first)), true},
        {"the tag frame cut short", bytes.substr(0, std::size_t(first) - 40), false},
        {"an audio frame", bytes.substr(std::size_t(first), std::size_t(second - first)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> tag(c.frame.begin(), c.frame.end());
        const std::vector<unsigned char> before = tag;
        EXPECT_EQ(
            vadav::layer3::PatchTag(tag, 2, std::int64_t(bytes.size()), offsets, 576, 100, 0x1234),
            c.filled);
        EXPECT_EQ(tag != before, c.filled);
    }
}

}  // namespace
