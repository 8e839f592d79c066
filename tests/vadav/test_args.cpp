// The encoder's argument vector: what is accepted, what it means, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vadav/args.h"

namespace {

using vadav::EncodeSettings;
using vadav::ParseArguments;
using vadav::StereoMode;

// Builds an argv the way main receives it. argc counts only the given strings, and a null pointer
// follows them. The pointers point into args, so args must outlive the call.
bool Parse(const std::vector<std::string>& args, EncodeSettings& settings, std::string& error) {
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    // This null mirrors argv[argc] == nullptr from the C runtime. It is not counted in the argc
    // passed below.
    argv.push_back(nullptr);
    return ParseArguments(int(args.size()), argv.data(), settings, error);
}

// One accepted vector and every setting it must produce. "-ca" shows here as bitcut 0 with
// bitcutAuto true, so the two fields are checked separately.
struct Accepted {
    std::vector<std::string> args;
    int bitrate;
    int quickmode;
    StereoMode stereo;
    int vbrLevel;
    int bitcut;
    bool bitcutAuto;
    bool mmx;
    const char* input;
    const char* output;
};

TEST(ParseArguments, AcceptedVectors) {
    const StereoMode J = StereoMode::Joint;
    const StereoMode S = StereoMode::Stereo;
    const StereoMode F = StereoMode::JointForcedMs;
    // Defaults, from the bare {"DUMMY", "i", "o"} case: bitrate 128, quickmode 1, Joint, vbrLevel
    // 0, bitcut 0, no auto, no mmx. In {"-mj", "-b 192"} both strings become the paths, so the
    // bitrate stays 128.
    const Accepted cases[] = {
        // The engine's own vectors.
        {{"DUMMY", "-b 128", "-q0", "-mj", "in.wav", "out.mp3"},
         128,
         0,
         J,
         0,
         0,
         false,
         false,
         "in.wav",
         "out.mp3"},
        {{"DUMMY", "-b 160", "-q3", "-ms", "-v3", "-ca", "in.wav", "out.mp3"},
         160,
         3,
         S,
         3,
         0,
         true,
         false,
         "in.wav",
         "out.mp3"},
        {{"DUMMY", "-b 64", "-q1", "-mJ", "-v1", "-c0", "in.wav", "out.mp3"},
         64,
         1,
         F,
         1,
         0,
         false,
         false,
         "in.wav",
         "out.mp3"},
        {{"DUMMY", "-b 320", "-q0", "-mj", "-v5", "-c4", "-d1", "/a b/in.wav", "/c d/out.mp3"},
         320,
         0,
         J,
         5,
         4,
         false,
         true,
         "/a b/in.wav",
         "/c d/out.mp3"},
        // The other spellings of the bitrate; -v0 is constant bitrate.
        {{"DUMMY", "-b96", "-q2", "i", "o"}, 96, 2, J, 0, 0, false, false, "i", "o"},
        {{"DUMMY", "-b", "8", "-v0", "i", "o"}, 8, 1, J, 0, 0, false, false, "i", "o"},
        // Nothing but the paths: the defaults.
        {{"DUMMY", "i", "o"}, 128, 1, J, 0, 0, false, false, "i", "o"},
        // The last two are paths whatever they look like.
        {{"DUMMY", "-b 128", "-q0", "-in.wav"}, 128, 1, J, 0, 0, false, false, "-q0", "-in.wav"},
        {{"DUMMY", "-mj", "-b 192"}, 128, 1, J, 0, 0, false, false, "-mj", "-b 192"},
        // A later option overrides an earlier one.
        {{"DUMMY", "-ca", "-c2", "-ms", "-mJ", "i", "o"}, 128, 1, F, 0, 2, false, false, "i", "o"},
    };
    // Each case parses into a fresh EncodeSettings, so no value carries over between cases. A
    // failed parse hits ASSERT_TRUE, which returns from the test body and skips the remaining
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EncodeSettings s;
        std::string error;
        ASSERT_TRUE(Parse(c.args, s, error)) << error;
        EXPECT_EQ(s.bitrate, c.bitrate);
        EXPECT_EQ(s.quickmode, c.quickmode);
        EXPECT_EQ(s.stereo, c.stereo);
        EXPECT_EQ(s.vbrLevel, c.vbrLevel);
        EXPECT_EQ(s.bitcut, c.bitcut);
        EXPECT_EQ(s.bitcutAuto, c.bitcutAuto);
        EXPECT_EQ(s.mmx, c.mmx);
        EXPECT_EQ(s.input, c.input);
        EXPECT_EQ(s.output, c.output);
    }
}

// anyInput starts false. "-ia" sets it and a later "-ic" clears it again. In the last case the two
// "-ia" strings are the final two arguments, so they are read as paths and the setting stays
// false.
TEST(ParseArguments, InputSettingIsClassicUnlessAnyIsAsked) {
    const struct {
        std::vector<std::string> args;
        bool any;
    } cases[] = {
        {{"DUMMY", "-b 128", "i", "o"}, false},
        {{"DUMMY", "-ia", "i", "o"}, true},
        {{"DUMMY", "-ia", "-ic", "i", "o"}, false},
        {{"DUMMY", "-b 128", "-ia", "-ia"}, false},  // paths, not options
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EncodeSettings s;
        std::string error;
        ASSERT_TRUE(Parse(c.args, s, error)) << error;
        EXPECT_EQ(s.anyInput, c.any);
    }
}

// Every vector must be refused, and the error text must quote the offending argument or name the
// missing path. In {"-b", "128", "o"}, "128" and "o" are the paths, so "-b" is left without a
// value and is the one named.
TEST(ParseArguments, RejectedVectorsNameTheArgument) {
    const struct {
        std::vector<std::string> args;
        const char* mentioned;
    } cases[] = {
        {{"DUMMY", "in.wav"}, "output path"},
        {{"DUMMY"}, "output path"},
        {{"DUMMY", "-b 128", "-q4", "i", "o"}, "\"-q4\""},
        {{"DUMMY", "-q", "i", "o"}, "\"-q\""},
        {{"DUMMY", "-q-1", "i", "o"}, "\"-q-1\""},
        {{"DUMMY", "-b 12x", "i", "o"}, "\"-b 12x\""},
        {{"DUMMY", "-b -5", "i", "o"}, "\"-b -5\""},
        {{"DUMMY", "-b 0", "i", "o"}, "\"-b 0\""},
        {{"DUMMY", "-b 100", "i", "o"}, "\"-b 100\""},
        {{"DUMMY", "-b 99999999999", "i", "o"}, "\"-b 99999999999\""},
        {{"DUMMY", "-b", "x", "i", "o"}, "\"-b\" \"x\""},
        // The bitrate is never taken from the paths.
        {{"DUMMY", "-b", "128", "o"}, "\"-b\""},
        {{"DUMMY", "-b", "i", "o"}, "\"-b\""},
        {{"DUMMY", "-mx", "i", "o"}, "\"-mx\""},
        {{"DUMMY", "-m", "i", "o"}, "\"-m\""},
        {{"DUMMY", "-mjs", "i", "o"}, "\"-mjs\""},
        {{"DUMMY", "-v6", "i", "o"}, "\"-v6\""},
        {{"DUMMY", "-v", "i", "o"}, "\"-v\""},
        {{"DUMMY", "-c5", "i", "o"}, "\"-c5\""},
        {{"DUMMY", "-cb", "i", "o"}, "\"-cb\""},
        {{"DUMMY", "-c", "i", "o"}, "\"-c\""},
        {{"DUMMY", "-d0", "i", "o"}, "\"-d0\""},
        {{"DUMMY", "-ix", "i", "o"}, "\"-ix\""},
        {{"DUMMY", "-i", "i", "o"}, "\"-i\""},
        {{"DUMMY", "-x", "i", "o"}, "\"-x\""},
        {{"DUMMY", "--", "i", "o"}, "\"--\""},
        {{"DUMMY", "-", "i", "o"}, "\"-\""},
        {{"DUMMY", "stray", "i", "o"}, "\"stray\""},
        {{"DUMMY", "", "o"}, "input path"},
        {{"DUMMY", "i", ""}, "output path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EncodeSettings s;
        std::string error;
        EXPECT_FALSE(Parse(c.args, s, error));
        EXPECT_NE(error.find(c.mentioned), std::string::npos) << error;
    }
}

// Two refusals: a null argv, and a null entry within the first argc strings. Here argv[1] is null
// while argc is 3. The second refusal must also leave a message.
TEST(ParseArguments, NullArgumentsAreRefused) {
    EncodeSettings s;
    std::string error;
    EXPECT_FALSE(ParseArguments(3, nullptr, s, error));
    const char* argv[] = {"DUMMY", nullptr, "o", nullptr};
    EXPECT_FALSE(ParseArguments(3, argv, s, error));
    EXPECT_FALSE(error.empty());
}

// The quick modes 0, 1, 2, 3 map to LAME qualities 2, 5, 7, 7, so modes 2 and 3 share a value.
TEST(ArgumentMapping, QualityModesAndVbrQualities) {
    EXPECT_EQ(vadav::LameQuality(0), 2);
    EXPECT_EQ(vadav::LameQuality(1), 5);
    EXPECT_EQ(vadav::LameQuality(2), 7);
    EXPECT_EQ(vadav::LameQuality(3), 7);

    // Level L maps to V = 10 - 2L, so levels 1 to 5 give V8 to V0. Each step of a fixed bitcut
    // adds 0.5: level 3 with bitcut 2 gives 4 + 1 = 5. Level 1 with bitcut 4 gives 8 + 2 = 10,
    // which is capped at 9. With -ca the steps are chosen from the bitrate, at most 4. For
    // example, level 5 at 224 takes 3 steps (1.5), and at 128 takes the cap of 4 steps (2).
    const struct {
        int level;
        int bitrate;
        int bitcut;  // -1: -ca
        double lameV;
    } cases[] = {
        {1, 128, 0, 8},
        {2, 128, 0, 6},
        {3, 128, 0, 4},
        {4, 128, 0, 2},
        {5, 128, 0, 0},
        {3, 128, 2, 5},
        {5, 128, 4, 2},
        {1, 128, 1, 8.5},
        {1, 128, 4, 9},    // never past V9
        {3, 128, 3, 5.5},  // the stored defaults
        // -ca: the fewest levels (at most 4) whose typical average fits the bitrate.
        {5, 256, -1, 0},
        {5, 224, -1, 1.5},
        {5, 128, -1, 2},
        {3, 192, -1, 4},
        {3, 160, -1, 4.5},
        {3, 64, -1, 6},
        {1, 64, -1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "level " << c.level << " bitrate " << c.bitrate << " saving " << c.bitcut);
        EncodeSettings s;
        s.vbrLevel = c.level;
        s.bitrate = c.bitrate;
        // A negative table bitcut is turned into what the parser stores for "-ca": bitcutAuto true
        // with bitcut 0.
        s.bitcutAuto = c.bitcut < 0;
        s.bitcut = c.bitcut < 0 ? 0 : c.bitcut;
        // The comparison is exact on doubles. Every expected value is a whole or half number,
        // which a double holds exactly.
        EXPECT_EQ(vadav::LameVbrQuality(s), c.lameV);
    }
}

}  // namespace
