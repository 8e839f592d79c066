// Recordings other than 16-bit WAV (-ia): every format libsndfile reads, the rate rule, the
// fold to stereo, and files the WAV reader takes giving the same MP3 either way. Fixtures
// are made by sox and ffmpeg; the MP3s are judged by ffprobe and mpg123.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "argv.h"
#include "mp3judge.h"
#include "testutil.h"
#include "vadav/read/soundinput.h"

namespace {

namespace fs = std::filesystem;
using mp3judge::Decode;
using mp3judge::Encode;
using mp3judge::JsonValue;
using mp3judge::Make;
using mp3judge::Probe;
using mp3judge::Rms;
using mp3judge::TagValue;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteFile;
using testutil::WriteWav;

// Each string becomes one argument in the list that Args builds. kClassic is kAny without -ia, so
// the classic and any-input encodings differ only in which reader takes the file. The
// byte-for-byte comparison in WavFilesTheClassicReaderTakesGiveTheSameBytes depends on that.
const std::vector<std::string> kAny{"-b 64", "-q1", "-mj", "-ia"};
const std::vector<std::string> kClassic{"-b 64", "-q1", "-mj"};

// A WAV whose channels each hold a 1 kHz sine of their own amplitude (0 for silence).
std::string ChannelsWav(int rate, const std::vector<double>& amplitudes, long frames) {
    // The channel count comes from the number of amplitudes. Frame i holds channel c at sample i *
    // channels + c, which is the interleaving Rms reads back. For example, amplitude 0.9 gives a
    // peak of lround(0.9 * 32767) = 29490.
    const int channels = int(amplitudes.size());
    std::string data;
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // With a rate of 48000, one period of the 1 kHz tone is 48 samples. An amplitude of 0
            // gives an exact zero on every sample.
            const double x = amplitudes[std::size_t(c)] * std::sin(2 * M_PI * 1000.0 * i / rate);
            const auto v = std::int16_t(std::lround(x * 32767));
            testutil::put16(data, std::uint16_t(v));
        }
    }
    return testutil::PcmWav(rate, channels, 16, data);
}

// ---- formats --------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* file;
    const char* make;    // shell command; %s is the file
    const char* header;  // rate, bits, channels and float as vadav_read_sound_info tells them
    int mp3Rate;
    int mp3Channels;
    bool classicReads;  // the WAV reader takes it too
};

// Only the first %s is replaced, and the path is shell-quoted. A pattern without %s makes find
// return npos, and replace then throws std::out_of_range, so every make command needs one.
std::string Fill(const char* pattern, const std::string& path) {
    std::string s = pattern;
    const std::size_t at = s.find("%s");
    return s.replace(at, 2, Sh(path));
}

// Each case is a fixture, the header that vadav_read_sound_info must report for it, and the MP3
// rate and channel count expected after encoding with -ia.
TEST(AnyInput, EveryFormatDecodesToItsDurationAtAnMp3Rate) {
    // The header string is "rate bits channels float". mp3Rate follows the rate rule tested below:
    // 96000 and 64000 go to 48000, 88200 and 176400 go to 44100, and 6000 goes up to 8000.
    const FormatCase cases[] = {
        {"24-bit extensible WAV at 96 kHz", "a.wav",
         "sox -r 96000 -c 2 -n -b 24 %s synth 0.5 sine 1000 vol 0.5", "96000 24 2 0", 48000, 2,
         true},
        {"32-bit WAV at 88.2 kHz", "b.wav",
         "sox -r 88200 -c 2 -n -b 32 -e signed %s synth 0.5 sine 1000 vol 0.5", "88200 32 2 0",
         44100, 2, true},
        {"32-bit float WAV", "c.wav",
         "sox -r 44100 -c 2 -n -b 32 -e floating-point %s synth 0.5 sine 1000 vol 0.5",
         "44100 32 2 1", 44100, 2, false},
        {"64-bit float WAV at 192 kHz, mono", "d.wav",
         "sox -r 192000 -c 1 -n -b 64 -e floating-point %s synth 0.5 sine 1000 vol 0.5",
         "192000 64 1 1", 48000, 1, false},
        {"RF64", "e.wav",
         "sox -r 48000 -c 2 -n -b 24 -t wav - synth 0.5 sine 1000 vol 0.5 | "
         "ffmpeg -v error -f wav -i - -c:a pcm_s24le -rf64 always %s",
         "48000 24 2 0", 48000, 2, true},
        {"Wave64 float", "f.w64",
         "sox -r 48000 -c 2 -n -b 32 -e floating-point %s synth 0.5 sine 1000 vol 0.5",
         "48000 32 2 1", 48000, 2, false},
        {"AIFF 16-bit", "g.aiff", "sox -r 44100 -c 2 -n -b 16 %s synth 0.5 sine 1000 vol 0.5",
         "44100 16 2 0", 44100, 2, false},
        {"AIFC float at 32 kHz", "h.aifc",
         "sox -r 32000 -c 2 -n -b 32 -e floating-point %s synth 0.5 sine 1000 vol 0.5",
         "32000 32 2 1", 32000, 2, false},
        {"FLAC 24-bit at 96 kHz", "i.flac",
         "sox -r 96000 -c 2 -n -b 24 %s synth 0.5 sine 1000 vol 0.5", "96000 24 2 0", 48000, 2,
         false},
        {"FLAC 16-bit at 176.4 kHz, mono", "j.flac",
         "sox -r 176400 -c 1 -n -b 16 %s synth 0.5 sine 1000 vol 0.5", "176400 16 1 0", 44100, 1,
         false},
        {"WAV at 64 kHz", "k.wav", "sox -r 64000 -c 2 -n -b 16 %s synth 0.5 sine 1000 vol 0.5",
         "64000 16 2 0", 48000, 2, true},
        {"WAV at 6 kHz", "l.wav", "sox -r 6000 -c 1 -n -b 16 %s synth 0.5 sine 1000 vol 0.5",
         "6000 16 1 0", 8000, 1, true},
    };
    // One directory serves every case. Each output is named after its input so no result
    // overwrites another, while classic.mp3 is simply rewritten each time.
    TempDir dir;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.file);
        const std::string out = dir.file(std::string(c.file) + ".mp3");
        // ASSERT stops the whole test at the first fixture sox or ffmpeg cannot make, since every
        // later check would read a missing file.
        ASSERT_TRUE(Make(Fill(c.make, in)));
        int rate = 0, bits = 0, channels = 0, isFloat = 0;
        // A return of 0 means the header was read. The four values are compared as one string so
        // that a mismatch shows all of them at once.
        ASSERT_EQ(vadav_read_sound_info(in.c_str(), &rate, &bits, &channels, &isFloat), 0);
        EXPECT_EQ(std::to_string(rate) + " " + std::to_string(bits) + " " +
                      std::to_string(channels) + " " + std::to_string(isFloat),
                  c.header);
        std::string error;
        ASSERT_EQ(Encode(kAny, in, out, &error), 0) << error;
        const std::string json = Probe(out);
        EXPECT_EQ(JsonValue(json, "sample_rate"), std::to_string(c.mp3Rate));
        EXPECT_EQ(JsonValue(json, "channels"), std::to_string(c.mp3Channels));
        // Half a second at the new rate, to the sample, and the tone is there.
        const std::vector<std::int16_t> pcm = Decode(out);
        // Half a second at the MP3 rate times the channels. For example, 48000 / 2 * 2 = 48000
        // samples, and for the 6 kHz mono case 8000 / 2 * 1 = 4000. Every mp3Rate is even, so the
        // division is exact.
        EXPECT_EQ(pcm.size(), std::size_t(c.mp3Rate / 2 * c.mp3Channels));
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. Only channel 0 is
        // measured, and the tolerance of 0.03 allows for the resampling and the lossy coding.
        EXPECT_NEAR(Rms(pcm, c.mp3Channels, 0), 0.5 / std::sqrt(2.0), 0.03);
        // Only what the WAV reader takes is encoded without -ia.
        EXPECT_EQ(Encode(kClassic, in, dir.file("classic.mp3"), &error) == 0, c.classicReads)
            << error;
    }
}

// The pairs fix the rule. A rate goes to the highest MP3 rate of its own family at or below it:
// 88200 to 44100, 50000 and 64000 to 48000, 37800 to 32000. Rates under 8000, such as 7999 and
// 4000, go up to 8000.
TEST(AnyInput, RatesGoToTheMp3RateOfTheirFamilyAtOrBelow) {
    const int cases[][2] = {
        {44100, 44100}, {48000, 48000},  {32000, 32000}, {22050, 22050},  {8000, 8000},
        {88200, 44100}, {176400, 44100}, {96000, 48000}, {192000, 48000}, {64000, 48000},
        {7999, 8000},   {4000, 8000},    {50000, 48000}, {37800, 32000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vadav::Mp3RateFor(c[0]), c[1]) << c[0];
}

TEST(AnyInput, ToneAboveTheNewRatesLimitLeavesNoAlias) {
    // Left 1 kHz, right 30 kHz: at 48 kHz the right channel must be silent, not an 18 kHz
    // mirror of the tone.
    TempDir dir;
    const std::string in = dir.file("tones.wav");
    const std::string out = dir.file("tones.mp3");
    ASSERT_TRUE(
        Make("sox -r 96000 -c 2 -n -b 24 " + Sh(in) + " synth 1 sine 1000 sine 30000 vol 0.5"));
    std::string error;
    // With the highest bitrate and -q0, coding loss stays small enough for the near-silence
    // threshold below to be meaningful.
    ASSERT_EQ(Encode({"-b 320", "-q0", "-ms", "-ia"}, in, out, &error), 0) << error;
    EXPECT_EQ(JsonValue(Probe(out), "sample_rate"), "48000");
    const std::vector<std::int16_t> pcm = Decode(out);
    // One second at 48 kHz in two channels is 96000 samples, which shows the length survived the
    // change of rate.
    ASSERT_EQ(pcm.size(), std::size_t(48000 * 2));
    EXPECT_GT(Rms(pcm, 2, 0), 0.3);
    // An RMS of 0.002 of full scale is about -54 dB. An aliased 18 kHz tone at the input's 0.5
    // amplitude would measure near 0.35.
    EXPECT_LT(Rms(pcm, 2, 1), 0.002);
}

// ---- more than two channels ------------------------------------------------------------------

TEST(AnyInput, SurroundIsFoldedToStereoWithoutLfeAndWithoutClipping) {
    // 5.1 in the WAV order: FL FR C LFE BL BR. Centre and surrounds at -3 dB, all scaled by
    // 1 / (1 + 2 * 0.7071) so a full-scale signal everywhere cannot clip.
    const double scale = 1.0 / (1.0 + std::sqrt(2.0));
    // The expected values follow from this. With scale = 1 / (1 + sqrt(2)), about 0.414, a front
    // channel alone gives 0.636 * 0.414 = 0.264. The centre or a surround gives that divided by
    // sqrt(2), about 0.186, on its side or sides.
    const double sine = 0.9 / std::sqrt(2.0);  // RMS of a 0.9 sine
    struct Case {
        const char* name;
        std::vector<double> amplitudes;
        double left;
        double right;
    };
    // In "everything", each side sums its front plus 0.707 of the centre and of its surround,
    // which is 0.9 * (1 + sqrt(2)) * scale = 0.9 peak. The RMS is therefore the full sine, with no
    // clipping. The LFE channel adds nothing in any case.
    const Case cases[] = {
        {"front left", {0.9, 0, 0, 0, 0, 0}, sine * scale, 0},
        {"centre",
         {0, 0, 0.9, 0, 0, 0},
         sine * scale / std::sqrt(2.0),
         sine * scale / std::sqrt(2.0)},
        {"low-frequency effects", {0, 0, 0, 0.9, 0, 0}, 0, 0},
        {"back right", {0, 0, 0, 0, 0, 0.9}, 0, sine * scale / std::sqrt(2.0)},
        {"everything", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9}, sine, sine},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("six.wav");
        const std::string out = dir.file("six.mp3");
        // 24000 frames at 48 kHz is half a second. The same file names are rewritten for each
        // case.
        WriteFile(in, ChannelsWav(48000, c.amplitudes, 24000));
        std::string error;
        ASSERT_EQ(Encode({"-b 320", "-q0", "-ms", "-ia"}, in, out, &error), 0) << error;
        EXPECT_EQ(JsonValue(Probe(out), "channels"), "2");
        const std::vector<std::int16_t> pcm = Decode(out);
        ASSERT_EQ(pcm.size(), std::size_t(24000 * 2));
        EXPECT_NEAR(Rms(pcm, 2, 0), c.left, 0.01);
        EXPECT_NEAR(Rms(pcm, 2, 1), c.right, 0.01);
        // A sample at either limit of int16 is counted as clipped. Only 32767 or -32768 can
        // satisfy the test.
        const long clipped = std::count_if(
            pcm.begin(), pcm.end(), [](std::int16_t v) { return v >= 32767 || v <= -32768; });
        EXPECT_EQ(clipped, 0);
    }
    // Without -ia the file is refused, as ever.
    std::string error;
    // six.wav still holds the last case, "everything". The classic reader must refuse it and name
    // its channel count.
    EXPECT_NE(Encode(kClassic, dir.file("six.wav"), dir.file("classic.mp3"), &error), 0);
    EXPECT_NE(error.find("6 channels; only mono and stereo can be encoded"), std::string::npos)
        << error;
}

// ---- what the WAV reader takes ---------------------------------------------------------------

TEST(AnyInput, WavFilesTheClassicReaderTakesGiveTheSameBytes) {
    TempDir dir;
    struct Case {
        const char* name;
        WavSpec spec;
        int threads;
    };
    // Both encodings of a case run with the same thread count. The two-thread case uses a longer
    // input, 44100 * 16 for the fourth field instead of 44100.
    const Case cases[] = {
        {"16-bit stereo 44.1 kHz", {44100, 2, 16, 44100, 440.0, 0.5}, 1},
        {"16-bit mono 32 kHz", {32000, 1, 16, 16000, 440.0, 0.5}, 1},
        {"24-bit stereo 48 kHz", {48000, 2, 24, 24000, 440.0, 0.5}, 1},
        {"16-bit stereo on two threads", {44100, 2, 16, 44100 * 16, 440.0, 0.5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in.wav");
        WriteWav(in, c.spec);
        std::string error;
        ASSERT_EQ(Encode(kClassic, in, dir.file("classic.mp3"), &error, c.threads), 0) << error;
        ASSERT_EQ(Encode(kAny, in, dir.file("any.mp3"), &error, c.threads), 0) << error;
        // The whole MP3 files must be identical. Using == inside EXPECT_TRUE reports only that
        // they differ, without printing both files.
        EXPECT_TRUE(ReadFile(dir.file("classic.mp3")) == ReadFile(dir.file("any.mp3")));
    }
}

// ---- files that cannot be read ---------------------------------------------------------------

TEST(AnyInput, UnreadableFilesAreNamedAndLeaveTheOldMp3) {
    TempDir dir;
    // The sentinel content lets each case check that a failed encoding left the existing output
    // untouched.
    const std::string old = "an MP3 that was there before";
    struct Case {
        const char* name;
        const char* file;
        std::string (*make)(const TempDir&, const std::string&);
    };
    const Case cases[] = {
        {"WAV of an unknown coding", "codec.wav",
         [](const TempDir&, const std::string& path) {
             std::string bytes = testutil::WavBytes(WavSpec());
             // In the standard RIFF layout, bytes 20 and 21 are the fmt chunk's format tag, stored
             // low byte first.
             bytes[20] = 0x34;  // format tag 0x1234
             bytes[21] = 0x12;
             WriteFile(path, bytes);
             return std::string();
         }},
        {"FLAC with a broken frame", "broken.flac",
         [](const TempDir&, const std::string& path) {
             if (!Make("sox -r 44100 -c 2 -n -b 16 " + Sh(path) + " synth 3 whitenoise vol 0.5"))
                 return std::string("cannot make the fixture");
             std::string bytes = ReadFile(path);
             // 4000 bytes from the middle of a three-second noise file are overwritten with a
             // repeating pattern. They lie in the audio frames, so the header stays readable and
             // the decoding fails partway through.
             for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4000; ++i)
                 bytes[i] = char(i * 7);
             WriteFile(path, bytes);
             return std::string();
         }},
        {"AIFF cut short", "cut.aiff",
         [](const TempDir&, const std::string& path) {
             if (!Make("sox -r 44100 -c 2 -n -b 16 " + Sh(path) + " synth 3 sine 440 vol 0.5"))
                 return std::string("cannot make the fixture");
             const std::string bytes = ReadFile(path);
             // Keeping half the bytes leaves a header that promises more sound than the file
             // holds.
             WriteFile(path, bytes.substr(0, bytes.size() / 2));
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.file);
        const std::string out = dir.file("old.mp3");
        // Each make returns an empty string on success or a reason otherwise, so the assertion
        // prints the reason.
        ASSERT_EQ(c.make(dir, in), "");
        // The header query names the unreadable ones too, where the header is the fault.
        if (std::string(c.name) == "WAV of an unknown coding") {
            EXPECT_NE(vadav_read_sound_info(in.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
        }
        WriteFile(out, old);
        std::string error;
        EXPECT_NE(Encode(kAny, in, out, &error), 0);
        // rfind starting at position 0 is a starts-with test. The error must begin with the input
        // path followed by ": ".
        EXPECT_EQ(error.rfind(in + ": ", 0), 0u) << error;
        // Together with the prefix check, this requires a reason of at least 4 characters after
        // "path: ".
        EXPECT_GT(error.size(), in.size() + 5) << error;
        EXPECT_TRUE(ReadFile(out) == old) << "the old MP3 was replaced";
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path()))
            left.push_back(e.path().filename().string());
        // Only the input and old.mp3 may remain. Any third entry is a file the failed encoding did
        // not remove.
        EXPECT_EQ(left.size(), 2u) << "a temporary file was left behind";
        // Removing the input keeps the count at two for the next case. old.mp3 is rewritten at the
        // start of each case.
        fs::remove(in);
    }
}

}  // namespace

namespace {

TEST(AnyInput, FloatWavCutShortIsEncodedAndTold) {
    // As with a PCM WAV: what the file holds is encoded, and the caller hears of the rest.
    TempDir dir;
    const std::string in = dir.file("cut.wav");
    const std::string out = dir.file("cut.mp3");
    ASSERT_TRUE(Make("sox -r 44100 -c 2 -n -b 32 -e floating-point " + Sh(in) +
                     " synth 1 sine 1000 vol 0.5"));
    const std::string whole = ReadFile(in);
    // The data is 1 s of 44100 frames, each 2 channels * 4 bytes, so 44100 * 8 bytes. The rest of
    // the file before the samples is taken as header.
    const std::size_t header = whole.size() - 44100 * 8;
    // The header plus 22050 frames is kept, which is exactly half of the promised sound.
    WriteFile(in, whole.substr(0, header + 22050 * 8));
    testutil::Argv args(mp3judge::Args({"-b 128", "-ia"}, in, out));
    // The instance is made here rather than through RunInstance because vadav_encoder_short_input
    // has to be asked before the encoder is freed.
    vadav_encoder* enc = vadav_encoder_new();
    ASSERT_EQ(vadav_encoder_run(enc, args.argc(), args.argv()), 0) << vadav_encoder_error(enc);
    long long promised = 0;
    long long encoded = 0;
    int rate = 0;
    // A nonzero result reports short input. It gives the frames the header promised, the frames
    // actually encoded and their rate.
    EXPECT_NE(vadav_encoder_short_input(enc, &promised, &encoded, &rate), 0);
    EXPECT_EQ(promised, 44100);
    EXPECT_EQ(encoded, 22050);
    EXPECT_EQ(rate, 44100);
    vadav_encoder_free(enc);
    // The MP3 holds only what was encoded: 22050 frames in two channels.
    EXPECT_EQ(Decode(out).size(), std::size_t(22050 * 2));
}

}  // namespace

namespace {

// ---- tags -----------------------------------------------------------------------------------

TEST(AnyInput, FlacAndAiffTagsAndCoverReachTheId3v2Tag) {
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    const std::string cover = dir.file("cover.png");
    const std::string title = "\xe5\xa4\x9c\xe3\x81\xae\xe6\x9b\xb2";  // Japanese, UTF-8
    ASSERT_TRUE(Make("sox -r 44100 -c 2 -n -b 16 " + Sh(wav) + " synth 1 sine 440 vol 0.5"));
    ASSERT_TRUE(Make("ffmpeg -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + Sh(cover)));
    struct Case {
        const char* name;
        const char* file;
        std::string make;
        std::vector<std::pair<const char*, std::string>> tags;  // as ffprobe names them
        bool cover;
    };
    // ffmpeg metadata options for the AIFF ID3 case. The title is shell-quoted because it is not
    // ASCII.
    const std::string meta = " -metadata title=" + Sh(title) +
                             " -metadata artist='Night Band' -metadata album_artist=Various"
                             " -metadata disc=1/2 -metadata album=Album";
    // Each make command ends with "-o " or a space so that the quoted input path appended below
    // becomes its output. For FLAC, TRACKNUMBER and TRACKTOTAL are expected to arrive as one track
    // tag, "3/12".
    const Case cases[] = {
        {"FLAC Vorbis comments and front cover",
         "tagged.flac",
         "flac -s -f -T TITLE=" + Sh(title) +
             " -T 'ARTIST=Night Band' -T ALBUM=Album -T ALBUMARTIST=Various -T TRACKNUMBER=3"
             " -T TRACKTOTAL=12 -T DISCNUMBER=1 -T DISCTOTAL=2 -T DATE=2003-05-01 -T GENRE=Jazz"
             " -T COMMENT=Remark --picture=" +
             Sh("3||||" + cover) + " " + Sh(wav) + " -o ",
         {{"title", title},
          {"artist", "Night Band"},
          {"album", "Album"},
          {"album_artist", "Various"},
          {"track", "3/12"},
          {"disc", "1/2"},
          {"date", "2003-05-01"},
          {"genre", "Jazz"},
          {"comment", "Remark"}},
         true},
        {"AIFF ID3 chunk with a cover",
         "tagged.aiff",
         "ffmpeg -v error -i " + Sh(wav) + " -i " + Sh(cover) +
             " -map 0 -map 1 -c:v copy -disposition:v attached_pic -write_id3v2 1 -c:a pcm_s16be" +
             meta + " ",
         {{"title", title},
          {"artist", "Night Band"},
          {"album", "Album"},
          {"album_artist", "Various"},
          {"disc", "1/2"}},
         true},
        {"AIFF name, copyright and annotation chunks",
         "plain.aiff",
         "ffmpeg -v error -i " + Sh(wav) +
             " -metadata title='Night Song' -metadata copyright=Me -metadata comment=Remark"
             " -c:a pcm_s16be ",
         {{"title", "Night Song"}, {"copyright", "Me"}, {"comment", "Remark"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.file);
        const std::string out = dir.file(std::string(c.file) + ".mp3");
        ASSERT_TRUE(Make(c.make + Sh(in)));
        std::string error;
        ASSERT_EQ(Encode(kAny, in, out, &error), 0) << error;
        const std::string json = Probe(out);
        // TagValue searches from the last tags object, so stream tags cannot satisfy the check.
        for (const auto& [key, value] : c.tags)
            EXPECT_EQ(TagValue(json, key), value) << key;
        const std::string picture = dir.file("picture.png");
        // The previous case's picture is removed first, so a stale file cannot pass for a cover in
        // a case that has none.
        fs::remove(picture);
        const bool extracted =
            Make("ffmpeg -v error -i " + Sh(out) + " -an -c:v copy -f image2 " + Sh(picture));
        // A cover counts only if ffmpeg can copy one out and its bytes equal the PNG embedded. The
        // plain AIFF case expects neither.
        EXPECT_EQ(extracted && ReadFile(picture) == ReadFile(cover), c.cover);
        // One second at 44100 Hz in stereo is 88200 samples. Decoding the full length shows the
        // ID3v2 tag does not disturb mpg123.
        EXPECT_EQ(Decode(out).size(), std::size_t(44100 * 2));  // the tag upsets no player
    }
}

}  // namespace

namespace {

// ---- FLAC metadata other players step over ---------------------------------------------------

// The offset of the body of the first metadata block of the given type in a FLAC file.
std::size_t FlacBlockBody(const std::string& bytes, int type) {
    // The search starts after the four-byte "fLaC" marker. Each block header is one byte, with the
    // last-block flag in bit 7 and the type in the low 7 bits, followed by a 3-byte big-endian
    // body length.
    std::size_t pos = 4;
    while (pos + 4 <= bytes.size()) {
        const auto head = static_cast<unsigned char>(bytes[pos]);
        const std::size_t size = std::size_t(static_cast<unsigned char>(bytes[pos + 1])) << 16 |
                                 std::size_t(static_cast<unsigned char>(bytes[pos + 2])) << 8 |
                                 static_cast<unsigned char>(bytes[pos + 3]);
        if ((head & 0x7F) == type)
            return pos + 4;
        // The block flagged as last ends the metadata, so the search stops rather than reading
        // audio as headers. npos also results when a header would run past the bytes.
        if ((head & 0x80) != 0)
            break;
        pos += 4 + size;
    }
    return std::string::npos;
}

TEST(AnyInput, FlacWithBrokenCommentOrPictureBlockEncodesItsWholeSound) {
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    const std::string cover = dir.file("cover.png");
    ASSERT_TRUE(Make("sox -r 48000 -c 2 -n -b 16 " + Sh(wav) + " synth 4 sine 440 vol 0.5"));
    ASSERT_TRUE(Make("ffmpeg -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + Sh(cover)));
    struct Case {
        const char* name;
        std::string flacOptions;
        void (*damage)(std::string&);
    };
    const Case cases[] = {
        {"a comment count of 0xFFFFFFFF", "-T TITLE=x",
         [](std::string& b) {
             // Type 4 is the Vorbis comment block, whose vendor length is little-endian. Only its
             // low two bytes are read, which holds for vendor strings under 65536 bytes. The
             // comment count follows the vendor string.
             const std::size_t body = FlacBlockBody(b, 4);
             ASSERT_NE(body, std::string::npos);
             const std::size_t vendor = static_cast<unsigned char>(b[body]) |
                                        std::size_t(static_cast<unsigned char>(b[body + 1])) << 8;
             b.replace(body + 4 + vendor, 4, "\xff\xff\xff\xff");
         }},
        {"a picture whose MIME length runs past its block", "--picture=" + Sh("3||||" + cover),
         [](std::string& b) {
             const std::size_t body = FlacBlockBody(b, 6);
             ASSERT_NE(body, std::string::npos);
             // Type 6 is the picture block. After its 4-byte picture type comes the big-endian
             // MIME length, set here to 0x7FFFFFF0, far beyond the block.
             b.replace(body + 4, 4, "\x7f\xff\xff\xf0");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in.flac");
        const std::string out = dir.file("in.mp3");
        // --no-padding leaves no padding block, so the damaged block sits directly among the other
        // metadata blocks. -f lets flac overwrite the input from the previous case.
        ASSERT_TRUE(
            Make("flac -s -f --no-padding " + c.flacOptions + " " + Sh(wav) + " -o " + Sh(in)));
        std::string bytes = ReadFile(in);
        c.damage(bytes);
        WriteFile(in, bytes);
        // What ffmpeg decodes of it is the yardstick.
        const std::string ffmpeg =
            testutil::Run("ffmpeg -v quiet -i " + Sh(in) + " -f s16le -").out;
        // Four seconds at 48 kHz, two channels of 2-byte samples, is 768000 bytes. This confirms
        // ffmpeg decodes all of the sound despite the damage.
        ASSERT_EQ(ffmpeg.size(), std::size_t(48000 * 4 * 4));
        std::string error;
        ASSERT_EQ(Encode(kAny, in, out, &error), 0) << error;
        // Decode returns 16-bit samples, so twice its count must equal ffmpeg's byte count for the
        // whole sound to have been encoded.
        EXPECT_EQ(Decode(out).size() * 2, ffmpeg.size());
    }
}

}  // namespace
