// How relative names become WAV and MP3 paths, and which formats may be encoded.
#include <gtest/gtest.h>

#include <string>

#include "core/formatcheck.h"
#include "core/pathrules.h"
#include "testutil.h"

namespace {

using qar::PathContext;

// Without the second argument only a trailing .wav, in any letter case, is swapped for .mp3, and
// every other name gets .mp3 appended. Only the end of the whole name counts, so .wav inside a
// folder part stays, .wave is no match, and an empty name becomes just .mp3.
TEST(MakeMp3Name, ReplacesAWavExtensionElseAppends) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{"Take1.WAV", "Take1.mp3"}, Case{"a.b.wav", "a.b.mp3"},
          Case{"take1.wave", "take1.wave.mp3"}, Case{"x.Wav", "x.mp3"},
          Case{"../live/take1", "../live/take1.mp3"}, Case{"..live/take1", "..live/take1.mp3"},
          Case{"../live.wav/take1", "../live.wav/take1.mp3"}, Case{"noext", "noext.mp3"},
          Case{".wav", ".mp3"}, Case{"", ".mp3"}})
        EXPECT_EQ(qar::MakeMp3Name(c.in), c.out) << c.in;
}

// Passing true widens the swap to flac, aiff, aif, aifc and w64 as well as wav, still in any
// letter case, while .ogg still gets .mp3 appended. The classic column shows that the one-argument
// call leaves all of these but .wav in place.
TEST(MakeMp3Name, AnyInputReplacesFlacAndAiffExtensionsToo) {
    struct Case {
        const char* in;
        const char* classic;
        const char* any;
    };
    for (const Case& c :
         {Case{"song.flac", "song.flac.mp3", "song.mp3"},
          Case{"Song.AIFF", "Song.AIFF.mp3", "Song.mp3"},
          Case{"../live/take.Aif", "../live/take.Aif.mp3", "../live/take.mp3"},
          Case{"take.wav", "take.mp3", "take.mp3"}, Case{"take.AIFC", "take.AIFC.mp3", "take.mp3"},
          Case{"take.w64", "take.w64.mp3", "take.mp3"},
          Case{"take.ogg", "take.ogg.mp3", "take.ogg.mp3"},
          Case{"../a.flac/take", "../a.flac/take.mp3", "../a.flac/take.mp3"}}) {
        EXPECT_EQ(qar::MakeMp3Name(c.in), c.classic) << c.in;
        EXPECT_EQ(qar::MakeMp3Name(c.in, true), c.any) << c.in;
    }
}

TEST(PathRules, WavAndMp3Paths) {
    // A folder name of 301 characters, used by the last case to show that the paths are built at
    // full length.
    const std::string longFolder = "/" + std::string(300, 'L');
    struct Case {
        std::string source, output;
        bool samedir;
        std::string name, wav, mp3;
    };
    // Names that start with ../ lie in a subfolder of the source. The marker is dropped and the
    // rest is joined to the source, so /wav with ../live/take1.wav gives /wav/live/take1.wav. The
    // MP3 goes to the same relative place below the output folder, or below the source when
    // samedir is set.
    const Case cases[] = {
        {"/wav", "/mp3", true, "take1.wav", "/wav/take1.wav", "/wav/take1.mp3"},
        {"/wav", "/mp3", false, "take1.wav", "/wav/take1.wav", "/mp3/take1.mp3"},
        {"/wav", "/mp3", false, "../live/take1.wav", "/wav/live/take1.wav", "/mp3/live/take1.mp3"},
        {"/wav", "/mp3", true, "../live/x/Take1.WAV", "/wav/live/x/Take1.WAV",
         "/wav/live/x/Take1.mp3"},
        // Folders that end with a separator get no second one.
        {"/wav", "/mp3/", false, "../live/take1.wav", "/wav/live/take1.wav", "/mp3/live/take1.mp3"},
        {"/wav", "/", false, "../live/take1.wav", "/wav/live/take1.wav", "/live/take1.mp3"},
        // The root as source: names below it carry no separator after the marker.
        {"/", "/mp3", false, "take1.wav", "/take1.wav", "/mp3/take1.mp3"},
        {"/", "/mp3", false, "..live/take1.wav", "/live/take1.wav", "/mp3/live/take1.mp3"},
        {"/", "/mp3/", false, "..live/take1.wav", "/live/take1.wav", "/mp3/live/take1.mp3"},
        {"/", "/mp3", true, "..live/take1.wav", "/live/take1.wav", "/live/take1.mp3"},
        // A file of the source folder whose own name starts with two dots is no marker name.
        {"/wav", "/mp3", false, "..take1.wav", "/wav/..take1.wav", "/mp3/..take1.mp3"},
        // No length limit.
        {longFolder, longFolder + "/out", false, "../" + std::string(300, 's') + "/t.wav",
         longFolder + "/" + std::string(300, 's') + "/t.wav",
         longFolder + "/out/" + std::string(300, 's') + "/t.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.output + " " + c.name);
        const PathContext ctx{c.source, c.output, c.samedir};
        EXPECT_EQ(qar::GetWavPath(ctx, c.name), c.wav);
        EXPECT_EQ(qar::GetMp3Path(ctx, c.name), c.mp3);
    }
}

// RelativeName builds the names above from a folder met in the walk, the source folder and a file.
// The source itself gives the bare file, and deeper folders give ../ plus the path below the
// source. A root source gives the marker without a separator, as in ..live/b.wav. IsSubfolderName
// accepts both marker forms, but not a file whose own name merely starts with two dots.
TEST(PathRules, TreeWalkNames) {
    EXPECT_EQ(qar::RelativeName("/wav", "/wav", "a.wav"), "a.wav");
    EXPECT_EQ(qar::RelativeName("/wav/live", "/wav", "b.wav"), "../live/b.wav");
    EXPECT_EQ(qar::RelativeName("/wav/live/x", "/wav", "c.wav"), "../live/x/c.wav");
    EXPECT_EQ(qar::RelativeName("/live", "/", "b.wav"), "..live/b.wav");
    EXPECT_EQ(qar::SubfolderPath("/", "live"), "/live");
    EXPECT_EQ(qar::SubfolderPath("/wav", "live"), "/wav/live");
    EXPECT_TRUE(qar::IsSubfolderName("..live/b.wav"));
    EXPECT_TRUE(qar::IsSubfolderName("../live/b.wav"));
    EXPECT_FALSE(qar::IsSubfolderName("..b.wav"));
    EXPECT_FALSE(qar::IsSubfolderName("b.wav"));
}

// The rate is checked before the bits, so 22050 Hz at 8 bits reports BadRate. 44999 passes and
// 45000 fails, so the 44 kHz band reaches just below 45000, while 22050, 96000 and 0 are refused.
TEST(FormatCheck, RateFirstThenBits) {
    using qar::WavCheck;
    struct Case {
        int rate, bits;
        WavCheck expect;
    };
    for (const Case& c : {Case{44100, 16, WavCheck::Ok}, Case{44999, 16, WavCheck::Ok},
                          Case{48000, 16, WavCheck::Ok}, Case{32000, 16, WavCheck::Ok},
                          Case{45000, 16, WavCheck::BadRate}, Case{22050, 16, WavCheck::BadRate},
                          Case{96000, 16, WavCheck::BadRate}, Case{0, 16, WavCheck::BadRate},
                          Case{22050, 8, WavCheck::BadRate}, Case{44100, 8, WavCheck::BadBits},
                          Case{48000, 24, WavCheck::BadBits}})
        EXPECT_EQ(qar::CheckWavFormat(c.rate, c.bits), c.expect) << c.rate << " " << c.bits;

    // Messages are matched byte for byte. Ok and Unreadable give a null pointer, so a caller has
    // text to show only for the two refusals.
    EXPECT_STREQ(qar::WavCheckMessage(WavCheck::BadRate),
                 "Wave file samping rate supports only 44, 48, 32Kbps");
    EXPECT_STREQ(qar::WavCheckMessage(WavCheck::BadBits), "Wave file bits supports only 16bit");
    EXPECT_EQ(qar::WavCheckMessage(WavCheck::Ok), nullptr);
    EXPECT_EQ(qar::WavCheckMessage(WavCheck::Unreadable), nullptr);
}

TEST(FormatCheck, ReadsTheFile) {
    testutil::TempDir dir;
    testutil::WavSpec w;
    w.frames = 100;
    testutil::WriteWav(dir.file("ok.wav"), w);
    // The rate is the same as in the passing file, so only the bits differ.
    w.bits = 8;
    testutil::WriteWav(dir.file("8bit.wav"), w);
    // The bits go back to 16 so that this file fails on its rate alone.
    w.bits = 16;
    w.sampleRate = 22050;
    testutil::WriteWav(dir.file("22k.wav"), w);
    testutil::WriteFile(dir.file("junk.wav"), "junk");
    EXPECT_EQ(qar::CheckWavFile(dir.file("ok.wav")), qar::WavCheck::Ok);
    EXPECT_EQ(qar::CheckWavFile(dir.file("8bit.wav")), qar::WavCheck::BadBits);
    EXPECT_EQ(qar::CheckWavFile(dir.file("22k.wav")), qar::WavCheck::BadRate);
    // A file too short to hold a header and a file that does not exist both come back as
    // Unreadable.
    EXPECT_EQ(qar::CheckWavFile(dir.file("junk.wav")), qar::WavCheck::Unreadable);
    EXPECT_EQ(qar::CheckWavFile(dir.file("missing.wav")), qar::WavCheck::Unreadable);
}

}  // namespace
