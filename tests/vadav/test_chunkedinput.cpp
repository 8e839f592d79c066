// Recordings read through libsndfile (24-bit, 96 kHz, FLAC, surround) cut into chunks: each
// chunk reads its own stretch of the converted stream, and the MP3 has the same bytes for
// any number of threads. Fixtures are made by sox; the MP3s are judged by mpg123 and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "argv.h"
#include "mp3judge.h"
#include "testutil.h"
#include "vadav/encoder.h"
#include "vadav/read/soundinput.h"

namespace {

using mp3judge::Args;
using mp3judge::Decode;
using mp3judge::Make;
using testutil::Argv;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;

struct InputCase {
    const char* name;
    const char* file;
    const char* make;  // sox arguments that make the file named %s, 24 s long
    bool converted;    // resampled on reading
};

// Noise under a high tone: a stretch off by a sample, or restarted out of phase, differs from
// the whole stream by far more than the resampler's rounding.
const InputCase kInputs[] = {
    {"Flac24At96k", "in.flac",
     "-n -r 96000 -c 2 -b 24 %s synth 24 pinknoise synth sine mix 7000 vol 0.4", true},
    {"Surround51Wav", "in.wav",
     "-n -r 48000 -c 6 -b 16 %s synth 24 pinknoise synth sine mix 5000 vol 0.3", false},
    {"Flac24At44k", "in.flac",
     "-n -r 44100 -c 2 -b 24 %s synth 24 pinknoise synth sine mix 9000 vol 0.4", false},
    {"OddRateWav", "in.wav",
     "-n -r 47999 -c 1 -b 16 %s synth 24 pinknoise synth sine mix 11000 vol 0.4", true},
};

std::string MakeInput(const TempDir& dir, const InputCase& c) {
    const std::string path = dir.file(c.file);
    std::string args = c.make;
    args.replace(args.find("%s"), 2, Sh(path));
    return Make("sox -q " + args) ? path : std::string();
}

std::vector<float> ReadAll(vadav::SoundInput& in, long maxFrames = 1L << 30) {
    std::vector<float> all;
    std::vector<float> block(4096 * std::size_t(in.outputChannels()));
    long left = maxFrames;
    long got = 0;
    while (left > 0 && (got = in.read(block.data(), std::min(4096L, left))) > 0) {
        all.insert(all.end(), block.begin(), block.begin() + got * in.outputChannels());
        left -= got;
    }
    EXPECT_GE(got, 0) << in.error();
    return all;
}

class ChunkedInput : public ::testing::TestWithParam<InputCase> {};

// A second reader of the same open file, moved to a frame, gives the samples the whole
// stream has there: exactly when nothing is resampled, within the resampler's rounding when
// it is (the restart falls on a whole output frame and fills the filter before the frame).
TEST_P(ChunkedInput, AStretchReadFromItsStartMatchesTheWholeStream) {
    const InputCase& c = GetParam();
    TempDir dir;
    const std::string path = MakeInput(dir, c);
    ASSERT_FALSE(path.empty()) << "sox cannot make " << c.name;
    vadav::SoundInput whole;
    ASSERT_TRUE(whole.open(path.c_str())) << whole.error();
    EXPECT_EQ(whole.resampled(), c.converted);
    const std::vector<float> all = ReadAll(whole);
    const int ch = whole.outputChannels();
    ASSERT_EQ(std::int64_t(all.size()), whole.outputFrames() * ch);
    const std::int64_t n = whole.outputFrames();
    for (const std::int64_t from :
         {std::int64_t(0), std::int64_t(1), std::int64_t(2400), n / 3 + 7, n / 2, n - 1000, n}) {
        SCOPED_TRACE(testing::Message() << "from frame " << from);
        vadav::SoundInput part;
        ASSERT_TRUE(part.openSame(whole)) << part.error();
        ASSERT_TRUE(part.seekOutput(from)) << part.error();
        const std::vector<float> got = ReadAll(part, 48000);
        ASSERT_EQ(std::int64_t(got.size()), std::min<std::int64_t>(48000, n - from) * ch);
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, double(std::fabs(got[i] - all[std::size_t(from * ch) + i])));
        if (c.converted)
            EXPECT_LT(worst, 1e-4);
        else
            EXPECT_EQ(worst, 0.0);
    }
}

struct Encoded {
    int rc = -1;
    std::string error;
    std::vector<std::int64_t> seams;
    int threads = 0;
};

// Chunks far shorter than the library's own, so that 24 s make three of them.
constexpr std::int64_t kTestChunk = 300;

Encoded EncodeWith(int threads, const std::string& in, const std::string& out,
                   std::int64_t chunkFrames) {
    vadav::Encoder enc;
    enc.setThreads(threads);
    enc.setChunkFrames(chunkFrames);
    Argv a(Args({"-b 128", "-q2", "-ia"}, in, out));
    Encoded r;
    r.rc = enc.run(a.argc(), a.argv());
    r.error = enc.error();
    r.seams = enc.seams();
    vadav_status st{};
    enc.status(st);
    r.threads = st.threads;
    return r;
}

std::string Sha256(const std::string& path) {
    return testutil::Run("sha256sum < " + Sh(path)).out;
}

// A recording read through libsndfile is cut as a 16-bit WAV is, and its MP3 has the same
// bytes on 1, 2, 3 and 8 threads, plays for the uncut encoding's length without a decoding
// error, and sounds as the uncut one does.
TEST_P(ChunkedInput, IsCutAndGivesTheSameBytesOnAnyThreads) {
    const InputCase& c = GetParam();
    TempDir dir;
    const std::string path = MakeInput(dir, c);
    ASSERT_FALSE(path.empty()) << "sox cannot make " << c.name;
    const std::string plain = dir.file("plain.mp3");
    const Encoded r0 = EncodeWith(1, path, plain, 0);
    ASSERT_EQ(r0.rc, 0) << r0.error;
    std::string first;
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const std::string out = dir.file("t" + std::to_string(threads) + ".mp3");
        const Encoded r = EncodeWith(threads, path, out, kTestChunk);
        ASSERT_EQ(r.rc, 0) << r.error;
        EXPECT_GE(r.seams.size(), 2u);
        EXPECT_EQ(r.threads, std::min<int>(threads, int(r.seams.size()) + 1));
        if (first.empty())
            first = Sha256(out);
        else
            EXPECT_EQ(Sha256(out), first);
    }
    const std::string cut = dir.file("t3.mp3");
    EXPECT_EQ(testutil::Run("ffmpeg -nostdin -v error -i " + Sh(cut) + " -f null - 2>&1").out, "");
    const std::vector<std::int16_t> d0 = Decode(plain);
    const std::vector<std::int16_t> d3 = Decode(cut);
    ASSERT_EQ(d3.size(), d0.size());
    // Both against the uncut decoding's own sound: the cut one may differ from it no more
    // than two encodings of one signal do.
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < d0.size(); ++i) {
        signal += double(d0[i]) * d0[i];
        error += (double(d3[i]) - d0[i]) * (double(d3[i]) - d0[i]);
    }
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 15.0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkedInput, ::testing::ValuesIn(kInputs),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
