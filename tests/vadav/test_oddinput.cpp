// Input that is odd or hostile: samples that are not numbers, headers that describe no sound,
// header sizes never written, a FLAC stream longer than its STREAMINFO says, bitrates a
// sample rate cannot carry and rates just off an MP3 rate. Fixtures are made here (or by sox
// and flac); the MP3s are judged by mpg123 and ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "mp3judge.h"
#include "testutil.h"
#include "vadav/encoder.h"
#include "vadav/read/soundinput.h"
#include "vadav/vadav.h"

namespace {

namespace fs = std::filesystem;
using mp3judge::Args;
using mp3judge::Decode;
using mp3judge::Encode;
using mp3judge::JsonValue;
using mp3judge::Make;
using mp3judge::Probe;
using mp3judge::Rms;
using testutil::Argv;
using testutil::Entries;
using testutil::put16;
using testutil::put32;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteFile;

// A WAV file around data with the given header fields; riffSize and dataSize as given (the
// real sizes when negative).
std::string Wav(int format, int channels, long long rate, int bits, int blockAlign,
                const std::string& data, long long riffSize = -1, long long dataSize = -1) {
    std::string s = "RIFF";
    put32(s, std::uint32_t(riffSize >= 0 ? riffSize : 36 + static_cast<long long>(data.size())));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, unsigned(format));
    put16(s, unsigned(channels));
    put32(s, std::uint32_t(rate));
    put32(s, std::uint32_t(rate * blockAlign));
    put16(s, unsigned(blockAlign));
    put16(s, unsigned(bits));
    s += "data";
    put32(s, std::uint32_t(dataSize >= 0 ? dataSize : static_cast<long long>(data.size())));
    return s + data;
}

// A stereo 1 kHz sine at half scale as 32-bit floats (format 3), with the samples at the
// given frame indexes (left channel) set to bad.
std::string FloatSine(long frames, const std::vector<long>& badFrames, float bad) {
    std::string data;
    for (long i = 0; i < frames; ++i) {
        float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0));
        for (int c = 0; c < 2; ++c) {
            float x = v;
            for (long b : badFrames)
                if (b == i && c == 0)
                    x = bad;
            char bytes[4];
            std::memcpy(bytes, &x, 4);
            data.append(bytes, 4);
        }
    }
    return data;
}

// The entries of a folder that are not the given names: leftovers.
std::vector<std::string> Others(const fs::path& folder, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const std::string& name : Entries(folder))
        if (std::find(known.begin(), known.end(), name) == known.end())
            out.push_back(name);
    return out;
}

// ---- samples that are not numbers ---------------------------------------------------------

TEST(OddInput, SamplesThatAreNotNumbersGoInAsSilence) {
    // libmp3lame aborts the whole process on one NaN or infinite sample; the file must come
    // out whole, with the tone, and the count of replaced samples told.
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* what;
        std::string bytes;
        long long replaced;
    } cases[] = {
        {"one NaN", Wav(3, 2, 44100, 32, 8, FloatSine(44100, {8000}, nan)), 1},
        {"NaN and both infinities",
         Wav(3, 2, 44100, 32, 8, FloatSine(44100, {100, 20000}, inf) + FloatSine(10, {3}, -inf)),
         3},
        {"a value near the float range", Wav(3, 2, 44100, 32, 8, FloatSine(44100, {500}, 3e38F)),
         0},
        // Long enough to be cut into chunks that overlap: each NaN still counts once.
        {"NaNs in a file cut into chunks",
         Wav(3, 2, 44100, 32, 8, FloatSine(8 * 44100, {8000, 4 * 44100, 7 * 44100 + 5}, nan)), 3},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            const std::string in = dir.file("nan.wav");
            const std::string out = dir.file("nan.mp3");
            WriteFile(in, c.bytes);
            // The library's own encoder, cut into small chunks: what a long file on several
            // threads does, at the size of a test.
            vadav::Encoder enc;
            enc.setThreads(threads);
            enc.setChunkFrames(8);
            Argv a(Args({"-b 128", "-ia"}, in, out));
            ASSERT_EQ(enc.run(a.argc(), a.argv()), 0) << enc.error();
            EXPECT_EQ(enc.replacedSamples(), c.replaced);
            const std::vector<std::int16_t> pcm = Decode(out);
            const std::size_t frames = (c.bytes.size() - 44) / 8;
            EXPECT_EQ(pcm.size(), frames * 2);
            EXPECT_NEAR(Rms(pcm, 2, 0), 0.5 / std::sqrt(2.0), 0.03);
            EXPECT_EQ(Others(dir.path(), {"nan.wav", "nan.mp3"}), std::vector<std::string>{});
        }
    }
    // Through the C interface, two encodings at once, as qar-cli -j 2 runs them.
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("b.wav");
    WriteFile(a, cases[0].bytes);
    WriteFile(b, cases[1].bytes);
    long long replaced[2] = {-1, -1};
    int results[2] = {-1, -1};
    std::thread other([&] {
        vadav_encoder* enc = vadav_encoder_new();
        Argv args(Args({"-b 128", "-ia"}, b, dir.file("b.mp3")));
        results[1] = vadav_encoder_run(enc, args.argc(), args.argv());
        replaced[1] = vadav_encoder_replaced_samples(enc);
        vadav_encoder_free(enc);
    });
    vadav_encoder* enc = vadav_encoder_new();
    Argv args(Args({"-b 128", "-ia"}, a, dir.file("a.mp3")));
    results[0] = vadav_encoder_run(enc, args.argc(), args.argv());
    replaced[0] = vadav_encoder_replaced_samples(enc);
    // The next file on the same encoder, one the WAV reader takes, replaced nothing.
    testutil::WriteWav(dir.file("pcm.wav"));
    Argv next(Args({"-b 128", "-ia"}, dir.file("pcm.wav"), dir.file("pcm.mp3")));
    EXPECT_EQ(vadav_encoder_run(enc, next.argc(), next.argv()), 0);
    EXPECT_EQ(vadav_encoder_replaced_samples(enc), 0);
    vadav_encoder_free(enc);
    other.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(replaced[0], 1);
    EXPECT_EQ(replaced[1], 3);
}

// ---- headers that describe no sound --------------------------------------------------------

TEST(OddInput, HeadersThatDescribeNoSoundAreRefusedAndTheOldMp3Stays) {
    TempDir dir;
    const std::string pcm = testutil::PcmData(WavSpec());  // 1 s of 16-bit stereo
    std::string emptyThenList = Wav(1, 2, 44100, 16, 4, "", 36 + 8 + 4 + 12, 0);
    emptyThenList += "LIST";
    put32(emptyThenList, 4 + 12);
    emptyThenList += "INFOINAM";
    put32(emptyThenList, 4);
    emptyThenList += "take";
    const struct Case {
        const char* what;
        std::string bytes;
        const char* reason;     // in the encoder's message and the header query's reason
        const char* anyReason;  // the same with any input allowed
        bool headerFails;       // readWavInfo refuses it too
    } cases[] = {
        // 96,000 bytes of sound "at" 2 GHz: an MP3 of no frames.
        {"2 GHz", Wav(1, 2, 2000000000, 24, 6, std::string(96000, '\0')), "2000000000 Hz",
         "2000000000 Hz", true},
        {"10 Hz", Wav(1, 2, 10, 16, 4, pcm), "10 Hz", "10 Hz", true},
        {"769 kHz float", Wav(3, 2, 769000, 32, 8, FloatSine(1000, {}, 0)), "769000 Hz",
         "769000 Hz", true},
        {"no channels", Wav(1, 0, 44100, 16, 4, pcm), "no channels", "no channels", true},
        {"0 bits", Wav(1, 2, 44100, 0, 4, pcm), "sample width", "sample width", true},
        {"block align of a stranger", Wav(1, 2, 44100, 16, 4000, pcm), "block align", "block align",
         true},
        {"no sound at all", Wav(1, 2, 44100, 16, 4, ""), "no sound", "no sound", false},
        {"an empty data chunk and a LIST after it", emptyThenList, "no sound", "no sound", false},
        {"float with no sound", Wav(3, 2, 44100, 32, 8, ""), "not PCM", "no sound", true},
    };
    for (const Case& c : cases) {
        for (const char* input : {"-ic", "-ia"}) {
            SCOPED_TRACE(std::string(c.what) + " " + input);
            const std::string in = dir.file("odd.wav");
            const std::string out = dir.file("odd.mp3");
            WriteFile(in, c.bytes);
            WriteFile(out, "an older mp3");
            std::string error;
            EXPECT_NE(Encode({"-b 128", input}, in, out, &error), 0);
            const std::string want = input[2] == 'a' ? c.anyReason : c.reason;
            EXPECT_NE(error.find(want), std::string::npos) << error;
            EXPECT_TRUE(ReadFile(out) == "an older mp3") << "the old MP3 was replaced";
            EXPECT_EQ(Others(dir.path(), {"odd.wav", "odd.mp3"}), std::vector<std::string>{});
            char reason[200] = "unchanged";
            EXPECT_EQ(vadav_sound_problem(in.c_str(), input[2] == 'a', reason, sizeof reason),
                      want == "no sound" ? 2 : 1);
            EXPECT_NE(std::string(reason).find(want), std::string::npos) << reason;
        }
        const std::string in = dir.file("odd.wav");
        int rate = -1, bits = -1, channels = -1, format = 0;
        EXPECT_EQ(readWavInfo(in.c_str(), &rate, &bits, &channels, &format) != 0, c.headerFails)
            << c.what;
    }
    // An ordinary file passes the same query.
    testutil::WriteWav(dir.file("good.wav"));
    EXPECT_EQ(vadav_sound_problem(dir.file("good.wav").c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(vadav_sound_problem(dir.file("good.wav").c_str(), 1, nullptr, 0), 0);
}

// ---- header sizes never written --------------------------------------------------------------

TEST(OddInput, HeaderSizesNeverWrittenAreReadToTheEndAndTold) {
    // A recorder writes its sizes last; one that crashed leaves 0. What follows the header is
    // the recording, as with the placeholder 0xFFFFFFFF, and the caller hears of it.
    TempDir dir;
    const auto pcm = [](long frames) {
        WavSpec spec;
        spec.frames = frames;
        return testutil::PcmData(spec);
    };
    const long second = 44100 + 333;
    // Past 264 MP3 frames a file is cut into chunks of 8 frames here.
    const long chunked = 7 * 44100 + 333;
    const struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        int threads;
        long frames;
    } cases[] = {
        {"16-bit, both sizes 0", Wav(1, 2, 44100, 16, 4, pcm(second), 0, 0), {"-b 128"}, 1, second},
        {"16-bit, RIFF size as for an empty file",
         Wav(1, 2, 44100, 16, 4, pcm(second), 36, 0),
         {"-b 128"},
         1,
         second},
        {"16-bit, cut into chunks on two threads",
         Wav(1, 2, 44100, 16, 4, pcm(chunked), 0, 0),
         {"-b 128", "-q3"},
         2,
         chunked},
        {"16-bit, any input",
         Wav(1, 2, 44100, 16, 4, pcm(second), 0, 0),
         {"-b 128", "-ia"},
         1,
         second},
        {"32-bit float, any input",
         Wav(3, 2, 44100, 32, 8, FloatSine(second, {}, 0), 0, 0),
         {"-b 128", "-ia"},
         1,
         second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("rec.wav");
        const std::string out = dir.file("rec.mp3");
        WriteFile(in, c.bytes);
        vadav::Encoder enc;
        enc.setThreads(c.threads);
        enc.setChunkFrames(8);
        Argv a(Args(c.options, in, out));
        ASSERT_EQ(enc.run(a.argc(), a.argv()), 0) << enc.error();
        vadav_status st{};
        enc.status(st);
        EXPECT_EQ(st.threads, c.threads);
        std::int64_t promised = -1, encoded = -1;
        int rate = -1;
        EXPECT_TRUE(enc.shortInput(promised, encoded, rate));
        EXPECT_EQ(promised, 0);
        EXPECT_EQ(encoded, c.frames);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(Decode(out).size(), std::size_t(c.frames) * 2);
        // The C interface tells the same.
        vadav_encoder* e = vadav_encoder_new();
        ASSERT_EQ(vadav_encoder_run(e, a.argc(), a.argv()), 0);
        long long p = -1, n = -1;
        EXPECT_EQ(vadav_encoder_short_input(e, &p, &n, nullptr), 1);
        EXPECT_EQ(p, 0);
        EXPECT_EQ(n, c.frames);
        vadav_encoder_free(e);
    }
}

// ---- a FLAC stream longer than its STREAMINFO says ------------------------------------------

TEST(OddInput, FlacLongerThanItsStreamInfoIsEncodedWhole) {
    if (!testutil::HaveProgram("metaflac") || !testutil::HaveProgram("sox"))
        GTEST_SKIP() << "metaflac or sox missing";
    TempDir dir;
    // Each STREAMINFO sample count cut to a quarter; the 24-bit stream's last frame is
    // shorter than the others.
    const struct Case {
        const char* what;
        std::string make;
        long long frames;
        int rate;
        int channels;
    } cases[] = {
        {"16-bit stereo", "sox -n -r 44100 -c 2 -b 16 %s synth 4 sine 440 vol 0.5", 4 * 44100,
         44100, 2},
        {"24-bit mono", "sox -n -r 48000 -c 1 -b 24 %s synth 3.3 sine 440 vol 0.5", 158400, 48000,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("long.flac");
        const std::string out = dir.file("long.mp3");
        std::string make = c.make;
        for (std::size_t at; (at = make.find("%s")) != std::string::npos;)
            make.replace(at, 2, Sh(in));
        ASSERT_TRUE(Make(make));
        std::string bytes = ReadFile(in);
        ASSERT_EQ(bytes.substr(0, 4), "fLaC");
        std::uint64_t field = 0;
        for (int i = 18; i < 26; ++i)
            field = field << 8 | static_cast<unsigned char>(bytes[std::size_t(i)]);
        const std::uint64_t mask = (std::uint64_t(1) << 36) - 1;
        ASSERT_EQ(field & mask, std::uint64_t(c.frames));
        field = (field & ~mask) | std::uint64_t(c.frames / 4);
        for (int i = 25; i >= 18; --i, field >>= 8)
            bytes[std::size_t(i)] = char(field & 0xFF);
        WriteFile(in, bytes);
        ASSERT_EQ(testutil::Run("metaflac --show-total-samples " + Sh(in)).out,
                  std::to_string(c.frames / 4) + "\n");

        std::string error;
        ASSERT_EQ(Encode({"-b 128", "-ia"}, in, out, &error), 0) << error;
        EXPECT_EQ(Decode(out).size(), std::size_t(c.frames * c.channels));
        EXPECT_EQ(JsonValue(Probe(out), "sample_rate"), std::to_string(c.rate));
    }
}

// ---- bitrates and rates ----------------------------------------------------------------------

TEST(OddInput, BitrateAboveWhatTheRateCarriesGivesWayToItsHighest) {
    TempDir dir;
    const struct Case {
        int rate;
        std::vector<std::string> options;
        int asked;
        int used;
    } cases[] = {
        {22050, {"-b 192"}, 192, 160},       {22050, {"-b 192", "-v3", "-c0"}, 192, 160},
        {8000, {"-b 128"}, 128, 64},         {11025, {"-b 128"}, 128, 64},
        {12000, {"-b 320", "-ia"}, 320, 64}, {16000, {"-b 160"}, 160, 160},
        {44100, {"-b 128"}, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, -b " + std::to_string(c.asked) +
                     (c.options.size() > 1 ? " " + c.options[1] : ""));
        WavSpec spec;
        spec.sampleRate = c.rate;
        spec.channels = 1;
        spec.frames = c.rate;
        const std::string in = dir.file("memo.wav");
        const std::string out = dir.file("memo.mp3");
        testutil::WriteWav(in, spec);
        vadav_encoder* enc = vadav_encoder_new();
        Argv a(Args(c.options, in, out));
        ASSERT_EQ(vadav_encoder_run(enc, a.argc(), a.argv()), 0) << vadav_encoder_error(enc);
        int asked = 0;
        EXPECT_EQ(vadav_encoder_bitrate(enc, &asked), c.used);
        EXPECT_EQ(asked, c.asked);
        vadav_status st{};
        vadav_encoder_status(enc, &st);
        EXPECT_EQ(std::abs(st.kbps), c.used);
        vadav_encoder_free(enc);
        EXPECT_EQ(vadav_bitrate_for(c.rate, c.asked), c.used);
        const std::string json = Probe(out);
        EXPECT_EQ(JsonValue(json, "sample_rate"), std::to_string(c.rate));
        if (c.options.size() == 1 || c.options[1] == "-ia") {
            EXPECT_EQ(JsonValue(json, "bit_rate"), std::to_string(c.used * 1000));
        }
        EXPECT_EQ(Decode(out).size(), std::size_t(c.rate));
    }
    // A bitrate the rate's table lacks inside its range is still refused, not rounded.
    EXPECT_EQ(vadav_bitrate_for(44100, 144), 0);
    EXPECT_EQ(vadav_bitrate_for(22050, 144), 144);
}

TEST(OddInput, RatesJustOffAnMp3RateGoToTheNearest) {
    const int cases[][2] = {
        {47999, 48000}, {48001, 48000}, {44000, 44100}, {37800, 32000}, {23000, 22050},
        {46050, 48000}, {8001, 8000},   {1000, 8000},   {96000, 48000}, {88200, 44100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vadav::Mp3RateFor(c[0]), c[1]) << c[0];
    // End to end: the MP3 has the rate and the recording's duration.
    TempDir dir;
    WavSpec spec;
    spec.sampleRate = 47999;
    spec.frames = 47999;
    spec.freq = 15000;  // above 32 kHz's limit: it would be gone at 32 kHz
    const std::string in = dir.file("off.wav");
    const std::string out = dir.file("off.mp3");
    testutil::WriteWav(in, spec);
    std::string error;
    ASSERT_EQ(Encode({"-b 192", "-ia"}, in, out, &error), 0) << error;
    EXPECT_EQ(JsonValue(Probe(out), "sample_rate"), "48000");
    const std::vector<std::int16_t> pcm = Decode(out);
    EXPECT_EQ(pcm.size(), std::size_t(48000 * 2));
    EXPECT_GT(Rms(pcm, 2, 0), 0.25);
}

}  // namespace
