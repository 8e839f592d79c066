// The ID3v2 tag of the MP3: large covers and texts that must not bring the encoder down, and
// the tags of FLAC, AIFF and WAV sources carried over as a user expects them. Fixtures are
// made by flac, sox and ffmpeg, or written here where they must hold exact bytes; the MP3s
// are read back by mutagen, ffprobe, ffmpeg and mpg123.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "argv.h"
#include "mp3judge.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using mp3judge::Decode;
using mp3judge::Encode;
using mp3judge::Make;
using testutil::ReadFile;
using testutil::Sh;
using testutil::TempDir;
using testutil::WavSpec;
using testutil::WriteFile;

const std::vector<std::string> kAny{"-b 128", "-q1", "-mj", "-ia"};
const std::vector<std::string> kClassic{"-b 128", "-q1", "-mj"};

// ---- fixtures -------------------------------------------------------------------------------

void PutBe32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xff);
}

void PutSyncSafe(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        s += char((v >> (7 * i)) & 0x7f);
}

// An ID3v2.4 frame and a whole tag of such frames.
std::string Id3Frame(const std::string& id, const std::string& body) {
    std::string f = id;
    PutSyncSafe(f, std::uint32_t(body.size()));
    f += std::string(2, '\0');
    return f + body;
}

std::string Id3Tag(const std::vector<std::string>& frames) {
    std::string body;
    for (const std::string& f : frames)
        body += f;
    std::string tag = "ID3";
    tag += std::string("\x04\x00\x00", 3);
    PutSyncSafe(tag, std::uint32_t(body.size()));
    return tag + body;
}

// A UTF-8 text frame, and a picture frame.
std::string Id3Text(const std::string& id, const std::string& text) {
    return Id3Frame(id, "\x03" + text);
}

std::string Id3Picture(int type, const std::string& mime, const std::string& data) {
    return Id3Frame("APIC", std::string("\x03", 1) + mime + std::string(1, '\0') + char(type) +
                                std::string(1, '\0') + data);
}

// A RIFF or IFF chunk (little- or big-endian size), padded to an even length.
std::string Chunk(const std::string& id, const std::string& body, bool bigEndian = false) {
    std::string c = id;
    if (bigEndian)
        PutBe32(c, std::uint32_t(body.size()));
    else
        testutil::put32(c, std::uint32_t(body.size()));
    c += body;
    if (body.size() % 2 != 0)
        c += '\0';
    return c;
}

// A WAV of the spec's sine with more chunks after its data.
std::string WavWith(const WavSpec& spec, const std::string& chunks) {
    std::string wav = testutil::WavBytes(spec) + chunks;
    std::string size;
    testutil::put32(size, std::uint32_t(wav.size() - 8));
    return wav.replace(4, 4, size);
}

std::string InfoList(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::string body = "INFO";
    for (const auto& [id, text] : texts)
        body += Chunk(id, text + std::string(1, '\0'));
    return Chunk("LIST", body);
}

// An AIFF made by sox with more chunks at its end.
bool AiffWith(const std::string& path, const std::string& chunks) {
    if (!Make("sox -r 44100 -c 2 -n -b 16 " + Sh(path) + " synth 1 sine 440 vol 0.5"))
        return false;
    std::string aiff = ReadFile(path) + chunks;
    std::string size;
    PutBe32(size, std::uint32_t(aiff.size() - 8));
    WriteFile(path, aiff.replace(4, 4, size));
    return true;
}

// A PNG of noise, which does not compress: about width * height * 3 bytes.
bool NoisePng(const std::string& path, int width, int height) {
    return Make("ffmpeg -v error -y -f lavfi -i 'color=gray:s=" + std::to_string(width) + "x" +
                std::to_string(height) + ",noise=alls=100:allf=t' -frames:v 1 " + Sh(path));
}

// ---- reading the MP3 back ------------------------------------------------------------------

// The MP3's ID3v2 tag as mutagen reads it: one line a frame, "ID [values as JSON]", the
// comment as COMM, pictures as "APIC type mime sha256", and the version first.
std::string Mutagen(const std::string& path) {
    static const char* kScript = R"PY(
import sys, json, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print("version 2.%d" % t.version[1])
for f in t.values():
    if f.FrameID == "APIC":
        print("APIC %d %s %s" % (f.type, f.mime, hashlib.sha256(f.data).hexdigest()))
    elif f.FrameID == "COMM":
        print("COMM " + json.dumps([str(x) for x in f.text], ensure_ascii=False))
    elif hasattr(f, "text"):
        print(f.FrameID + " " + json.dumps([str(x) for x in f.text], ensure_ascii=False))
)PY";
    // Debian's own Python, which python3-mutagen is installed for.
    return testutil::Run("/usr/bin/python3 -c " + Sh(kScript) + " " + Sh(path)).out;
}

// The line of one frame, or "" when the tag has none.
std::string FrameLine(const std::string& dump, const std::string& id) {
    std::size_t at = dump.rfind("\n" + id + " ");
    if (at == std::string::npos)
        at = dump.compare(0, id.size() + 1, id + " ") == 0 ? 0 : std::string::npos;
    else
        ++at;
    if (at == std::string::npos)
        return "";
    return dump.substr(at, dump.find('\n', at) - at);
}

std::string Sha256(const std::string& path) {
    const std::string out = testutil::Run("sha256sum " + Sh(path)).out;
    return out.substr(0, out.find(' '));
}

// The picture ffmpeg finds in the MP3, as bytes ("" when none).
std::string ExtractedPicture(const TempDir& dir, const std::string& mp3, const char* ext) {
    const std::string picture = dir.file(std::string("extracted.") + ext);
    fs::remove(picture);
    if (!Make("ffmpeg -v error -i " + Sh(mp3) + " -an -c:v copy -f image2 " + Sh(picture)))
        return "";
    return ReadFile(picture);
}

// Compares a frame's line with the one expected, showing at most the start of long ones.
void ExpectFrame(const std::string& dump, const std::string& expected) {
    const std::string id = expected.substr(0, 4);
    const std::string got = FrameLine(dump, id);
    const std::string want = expected.size() == 4 ? "" : expected;
    EXPECT_TRUE(got == want) << "got " << got.substr(0, 300) << " (" << got.size()
                             << " bytes)\nwant " << want.substr(0, 300) << " (" << want.size()
                             << " bytes)";
}

// ---- large covers and texts ----------------------------------------------------------------

TEST(Tags, LargeCoversAndTextsAreWrittenWholeAndTheStreamStaysRight) {
    TempDir dir;
    const std::string cover = dir.file("cover.png");
    ASSERT_TRUE(NoisePng(cover, 870, 870));
    ASSERT_GT(fs::file_size(cover), 2'000'000u);
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(Make("sox -r 44100 -c 2 -n -b 16 " + Sh(wav) + " synth 1 sine 440 vol 0.5"));
    const std::string text60k(60 * 1024, 'x');

    struct Case {
        const char* name;
        const char* file;
        std::function<bool(const std::string&)> make;
        std::vector<std::string> options;
        std::vector<std::string> frames;  // as mutagen shows them
        bool cover;
    };
    const Case cases[] = {
        {"FLAC with a 2 MB front cover",
         "cover.flac",
         [&](const std::string& in) {
             return Make("flac -s -f -T TITLE=Covered --picture=" + Sh("3||||" + cover) + " " +
                         Sh(wav) + " -o " + Sh(in));
         },
         kAny,
         {"TIT2 [\"Covered\"]"},
         true},
        {"16-bit WAV with three INFO texts of 60 KB",
         "info.wav",
         [&](const std::string& in) {
             WriteFile(
                 in, WavWith(WavSpec(),
                             InfoList({{"INAM", text60k}, {"IART", text60k}, {"ICMT", text60k}})));
             return true;
         },
         kClassic,
         {"TIT2 [\"" + text60k + "\"]", "TPE1 [\"" + text60k + "\"]", "COMM [\"" + text60k + "\"]"},
         false},
        {"WAV whose id3 chunk holds a 2 MB cover",
         "id3chunk.wav",
         [&](const std::string& in) {
             WriteFile(
                 in, WavWith(WavSpec(),
                             Chunk("id3 ", Id3Tag({Id3Text("TIT2", "Covered"),
                                                   Id3Picture(3, "image/png", ReadFile(cover))}))));
             return true;
         },
         kClassic,
         {"TIT2 [\"Covered\"]"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.file);
        const std::string out = dir.file(std::string(c.file) + ".mp3");
        ASSERT_TRUE(c.make(in));
        std::string error;
        ASSERT_EQ(Encode(c.options, in, out, &error), 0) << error;
        const std::string dump = Mutagen(out);
        EXPECT_EQ(FrameLine(dump, "version"), "version 2.4");
        for (const std::string& line : c.frames)
            ExpectFrame(dump, line);
        if (c.cover) {
            EXPECT_EQ(FrameLine(dump, "APIC"), "APIC 3 image/png " + Sha256(cover));
            EXPECT_TRUE(ExtractedPicture(dir, out, "png") == ReadFile(cover));
        }
        EXPECT_EQ(Decode(out).size(), std::size_t(44100 * 2));  // the tag upsets no player
    }
}

TEST(Tags, CoverOfAChunkedFileGivesTheSameBytesOnAnyNumberOfThreads) {
    TempDir dir;
    const std::string cover = dir.file("cover.png");
    ASSERT_TRUE(NoisePng(cover, 300, 300));
    WavSpec spec;
    spec.frames = 44100 * 75;  // long enough to be cut
    const std::string in = dir.file("long.wav");
    WriteFile(in,
              WavWith(spec, Chunk("id3 ", Id3Tag({Id3Text("TIT2", "Long"),
                                                  Id3Picture(3, "image/png", ReadFile(cover))}))));
    std::string first;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const std::string out = dir.file("long" + std::to_string(threads) + ".mp3");
        std::string error;
        ASSERT_EQ(Encode(kClassic, in, out, &error, threads), 0) << error;
        if (first.empty()) {
            first = Sha256(out);
            EXPECT_EQ(Decode(out).size(), std::size_t(spec.frames * 2));
            EXPECT_TRUE(ExtractedPicture(dir, out, "png") == ReadFile(cover));
            const std::string json = mp3judge::Probe(out);
            EXPECT_NEAR(std::stod(mp3judge::JsonValue(json, "duration")) -
                            std::stod(mp3judge::JsonValue(json, "start_time")),
                        75.0, 1152.0 / 44100);
        } else {
            EXPECT_EQ(Sha256(out), first);
        }
    }
}

// ---- tags as a user expects them ------------------------------------------------------------

TEST(Tags, SourceTagsReachTheMp3AsTheUserMeantThem) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    ASSERT_TRUE(Make("sox -r 44100 -c 2 -n -b 16 " + Sh(wav) + " synth 1 sine 440 vol 0.5"));
    const std::string front = dir.file("front.png");
    const std::string back = dir.file("back.png");
    ASSERT_TRUE(Make("ffmpeg -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + Sh(front)));
    ASSERT_TRUE(Make("ffmpeg -v error -f lavfi -i color=blue:s=16x16 -frames:v 1 " + Sh(back)));
    // 24,000 of 夜, 72,000 bytes of UTF-8.
    std::string japanese;
    for (int i = 0; i < 24000; ++i)
        japanese += "\xe5\xa4\x9c";
    const std::string longComment = dir.file("comment.txt");
    WriteFile(longComment, japanese);
    auto flac = [&](const std::string& options) {
        return [&, options](const std::string& in) {
            return Make("flac -s -f " + options + " " + Sh(wav) + " -o " + Sh(in));
        };
    };

    struct Case {
        const char* name;
        const char* file;
        std::function<bool(const std::string&)> make;
        std::vector<std::string> frames;  // as mutagen shows them; "ID" alone: no such frame
    };
    const Case cases[] = {
        {"every value of a repeated field",
         "artists.flac",
         flac("-T ARTIST=Alpha -T ARTIST=Beta -T GENRE=Jazz -T GENRE=Funk"),
         {"TPE1 [\"Alpha\", \"Beta\"]", "TCON [\"Jazz\", \"Funk\"]"}},
        {"the first title that is not empty",
         "titles.flac",
         [&](const std::string& in) {
             // flac -T leaves empty values out; metaflac keeps them.
             return flac("")(in) &&
                    Make("metaflac --set-tag=TITLE= --set-tag=TITLE=Real --set-tag=TITLE=Later " +
                         Sh(in));
         },
         {"TIT2 [\"Real\"]"}},
        {"a 72 KB Japanese comment, whole",
         "comment.flac",
         flac("--tag-from-file=COMMENT=" + Sh(longComment)),
         {"COMM [\"" + japanese + "\"]"}},
        {"control characters",
         "controls.flac",
         flac("-T " + Sh("GENRE=Rock\r\nInjected: yes") + " -T " +
              Sh("COMMENT=one\ttab\r\ntwo\x01\x1b[31m")),
         {"TCON [\"Rock Injected: yes\"]", "COMM [\"one\\ttab\\r\\ntwo[31m\"]"}},
        {"full dates", "date.flac", flac("-T DATE=2021-05-04"), {"TDRC [\"2021-05-04\"]"}},
        {"the front cover as type 3",
         "front.flac",
         flac("--picture=" + Sh("4||||" + back) + " --picture=" + Sh("3||||" + front)),
         {"APIC 3 image/png " + Sha256(front)}},
        {"a back cover alone, as itself",
         "back.flac",
         flac("--picture=" + Sh("4||||" + back)),
         {"APIC 4 image/png " + Sha256(back)}},
        {"of two pictures neither of them the front cover, none",
         "two.flac",
         flac("--picture=" + Sh("4||||" + back) + " --picture=" + Sh("5||||" + front)),
         {"APIC"}},
        {"AIFF texts in Mac Roman",
         "macroman.aiff",
         [&](const std::string& in) {
             return AiffWith(
                 in, Chunk("NAME", "Caf\x8e au lait", true) + Chunk("AUTH", "Ren\x8e", true));
         },
         {"TIT2 [\"Caf\xc3\xa9 au lait\"]", "TPE1 [\"Ren\xc3\xa9\"]"}},
        {"an ID3v2 tag in front of a FLAC stream",
         "id3.flac",
         [&](const std::string& in) {
             if (!flac("-T ARTIST=Vorbis")(in))
                 return false;
             WriteFile(in, Id3Tag({Id3Text("TIT2", "From ID3"), Id3Text("TPE1", "ID3 artist")}) +
                               ReadFile(in));
             return true;
         },
         {"TIT2 [\"From ID3\"]", "TPE1 [\"Vorbis\"]"}},
        {"a WAV's id3 chunk before its INFO texts",
         "id3.wav",
         [&](const std::string& in) {
             WriteFile(in, WavWith(WavSpec(),
                                   InfoList({{"INAM", "Info title"}, {"IART", "Info artist"}}) +
                                       Chunk("id3 ", Id3Tag({Id3Text("TIT2", "\xe5\xa4\x9c")}))));
             return true;
         },
         {"TIT2 [\"\xe5\xa4\x9c\"]", "TPE1 [\"Info artist\"]"}},
        {"a WAV's id3 chunk after an odd chunk whose pad byte its writer left out",
         "unpadded.wav",
         [&](const std::string& in) {
             std::string junk = "JUNK";
             testutil::put32(junk, 3);
             WriteFile(in,
                       WavWith(WavSpec(),
                               junk + "abc" + Chunk("id3 ", Id3Tag({Id3Text("TIT2", "After")}))));
             return true;
         },
         {"TIT2 [\"After\"]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.file);
        const std::string out = dir.file(std::string(c.file) + ".mp3");
        ASSERT_TRUE(c.make(in));
        std::string error;
        ASSERT_EQ(Encode(kAny, in, out, &error), 0) << error;
        const std::string dump = Mutagen(out);
        for (const std::string& line : c.frames)
            ExpectFrame(dump, line);
        EXPECT_EQ(Decode(out).size(), std::size_t(44100 * 2));
    }
}

TEST(Tags, FfprobeReadsTheTagsToo) {
    // What players built on ffmpeg show: the title, a full date, the comment. Of several
    // values in one frame, ffmpeg shows the first.
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    const std::string in = dir.file("in.flac");
    const std::string out = dir.file("out.mp3");
    ASSERT_TRUE(Make("sox -r 44100 -c 2 -n -b 16 " + Sh(wav) + " synth 1 sine 440 vol 0.5"));
    ASSERT_TRUE(
        Make("flac -s -f -T ARTIST=Alpha -T ARTIST=Beta -T DATE=2021-05-04 -T COMMENT=Remark " +
             Sh(wav) + " -o " + Sh(in) + " && metaflac --set-tag=TITLE= --set-tag=TITLE=Song " +
             Sh(in)));
    ASSERT_EQ(Encode(kAny, in, out), 0);
    const std::string json = mp3judge::Probe(out);
    EXPECT_EQ(mp3judge::TagValue(json, "title"), "Song");
    EXPECT_EQ(mp3judge::TagValue(json, "artist"), "Alpha");
    EXPECT_EQ(mp3judge::TagValue(json, "date"), "2021-05-04");
    EXPECT_EQ(mp3judge::TagValue(json, "comment"), "Remark");
}

}  // namespace

namespace {

// A picture too large to be written and a text too long to be whole: the rest of the tag is
// written, the texts are cut between characters, and the caller is told of each.
TEST(Tags, PictureTooLargeAndTextTooLongAreToldAndTheRestKept) {
    TempDir dir;
    std::string artist;  // 夜 over and over, past 1 MiB
    while (artist.size() <= 1024 * 1024)
        artist += "\xe5\xa4\x9c";
    std::string picture = "\x89PNG";
    picture.resize(17 * 1024 * 1024, 'p');
    const std::string in = dir.file("big.wav");
    const std::string out = dir.file("big.mp3");
    // An INFO comment the header reader keeps only the start of, which ends inside a character:
    // still UTF-8, not taken for another code page.
    std::string comment;
    for (int i = 0; i < 400000; ++i)
        comment += "\xe5\xa4\x9c";
    WriteFile(in,
              WavWith(WavSpec(),
                      InfoList({{"ICMT", comment}}) +
                          Chunk("id3 ", Id3Tag({Id3Text("TIT2", "Kept"), Id3Text("TPE1", artist),
                                                Id3Picture(3, "image/png", picture)}))));
    vadav_encoder* enc = vadav_encoder_new();
    testutil::Argv argv(mp3judge::Args(kClassic, in, out));
    ASSERT_EQ(vadav_encoder_run(enc, argv.argc(), argv.argv()), 0) << vadav_encoder_error(enc);
    const std::string notes = vadav_encoder_notes(enc);
    vadav_encoder_free(enc);
    // The largest whole number of characters within 1 MiB.
    const std::size_t kept = 1024 * 1024 / 3 * 3;
    ASSERT_EQ(artist.size(), 1048578u);
    EXPECT_EQ(notes,
              "the artist was longer than 1,048,576 bytes and was cut to 1,048,575\n"
              "a picture of 17,825,792 bytes was left out (at most 16,777,216 are written)\n"
              "the comment was longer than 1,048,576 bytes and was cut to 1,048,575\n");
    const std::string dump = Mutagen(out);
    ExpectFrame(dump, "TIT2 [\"Kept\"]");
    ExpectFrame(dump, "TPE1 [\"" + artist.substr(0, kept) + "\"]");
    ExpectFrame(dump, "APIC");
    ExpectFrame(dump, "COMM [\"" + comment.substr(0, kept) + "\"]");
    EXPECT_EQ(Decode(out).size(), std::size_t(44100 * 2));
}

}  // namespace
