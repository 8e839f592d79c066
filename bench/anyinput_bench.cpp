// Any-input benchmark: a 24-bit 96 kHz recording, as WAV and as FLAC, encoded on one thread
// by vadav (-ia: libsndfile, libsoxr to 48 kHz, libmp3lame) beside ffmpeg at the same
// settings (its libmp3lame after its own resampler); and the peak memory of a 10 s and a
// 10-minute encoding. Prints figures; asserts nothing.
//
//   anyinput_bench [--minutes M] [--runs N] [--work DIR]
//   anyinput_bench --encode ARGS...      (internal: one _main call in this process)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vadav/vadav.h"

#include "benchutil.h"

namespace fs = std::filesystem;

namespace {

using bench::Measure;
using bench::Median;
using bench::RunChild;
using bench::Self;
using bench::Sh;

// Noise under a chord, 24-bit at 96 kHz: content up to 48 kHz for the resampler to remove.
bool MakeRecording(const std::string& path, int seconds) {
    const std::string cmd = "sox -q -r 96000 -c 2 -n -b 24 " + Sh(path) + " synth " +
                            std::to_string(seconds) +
                            " whitenoise synth sine mix 220 sine mix 277 sine mix 330 vol 0.3";
    return std::system(cmd.c_str()) == 0;
}

bool MakeFlac(const std::string& wav, const std::string& flac) {
    return std::system(("flac -s -f -0 " + Sh(wav) + " -o " + Sh(flac)).c_str()) == 0;
}

std::vector<std::string> Ours(const std::string& in, const std::string& out) {
    return {Self(), "--encode", "-b 192", "-q0", "-mj", "-ia", in, out};
}

std::vector<std::string> Ffmpeg(const std::string& in, const std::string& out) {
    // One thread for the whole of ffmpeg, as ours runs on one.
    return {"ffmpeg", "-v",         "error", "-y",   "-threads",           "1", "-i", in,
            "-c:a",   "libmp3lame", "-b:a",  "192k", "-compression_level", "2", out};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--encode")
        return _main(argc - 1, argv + 1);
    int runs = 3;
    int minutes = 10;
    fs::path work = fs::temp_directory_path() / "qar-anyinput-bench";
    const bench::Options opts(argc, argv);
    opts.Int("--runs", runs, 1);
    opts.Int("--minutes", minutes, 1);
    opts.Path("--work", work);
    fs::create_directories(work);
    const std::string wav = (work / "long.wav").string();
    const std::string flac = (work / "long.flac").string();
    const std::string shortWav = (work / "short.wav").string();
    if (!MakeRecording(wav, minutes * 60) || !MakeFlac(wav, flac) || !MakeRecording(shortWav, 10)) {
        std::fprintf(stderr, "anyinput_bench: sox or flac could not make the input files\n");
        return 1;
    }
    const std::string ours = (work / "ours.mp3").string();
    const std::string theirs = (work / "ffmpeg.mp3").string();
    std::printf(
        "input: %d min, 96 kHz, 24-bit stereo noise and chord; vadav -b 192 -q0 -mj -ia against "
        "ffmpeg -c:a libmp3lame -b:a 192k -compression_level 2, both on one thread, to 48 kHz; "
        "%d runs each, alternating\n",
        minutes, runs);
    for (const std::string& in : {wav, flac}) {
        std::vector<double> tOurs, tTheirs, cOurs, cTheirs;
        long rssOurs = 0, rssTheirs = 0;
        for (int r = 0; r < runs; ++r) {
            const Measure a = RunChild(Ours(in, ours));
            const Measure b = RunChild(Ffmpeg(in, theirs));
            if (a.status != 0 || b.status != 0) {
                std::fprintf(stderr, "anyinput_bench: an encoding failed (%d, %d)\n", a.status,
                             b.status);
                return 1;
            }
            tOurs.push_back(a.seconds);
            tTheirs.push_back(b.seconds);
            cOurs.push_back(a.cpuSeconds);
            cTheirs.push_back(b.cpuSeconds);
            rssOurs = std::max(rssOurs, a.maxRssKb);
            rssTheirs = std::max(rssTheirs, b.maxRssKb);
        }
        const double mo = Median(tOurs), mt = Median(tTheirs);
        std::printf(
            "%s: wall time, median: vadav %.2f s, ffmpeg %.2f s, ratio %.3f; best ratio "
            "%.3f; peak memory vadav %ld KiB, ffmpeg %ld KiB\n",
            in == wav ? "WAV " : "FLAC", mo, mt, mo / mt,
            *std::min_element(tOurs.begin(), tOurs.end()) /
                *std::min_element(tTheirs.begin(), tTheirs.end()),
            rssOurs, rssTheirs);
        const double co = Median(cOurs), ct = Median(cTheirs);
        std::printf("%s: CPU time, median: vadav %.2f s, ffmpeg %.2f s, ratio %.3f\n",
                    in == wav ? "WAV " : "FLAC", co, ct, co / ct);
    }
    const Measure m10 = RunChild(Ours(shortWav, ours));
    const Measure mLong = RunChild(Ours(wav, ours));
    std::printf("peak memory: 10 s %ld KiB, %d min %ld KiB, difference %ld KiB\n", m10.maxRssKb,
                minutes, mLong.maxRssKb, mLong.maxRssKb - m10.maxRssKb);
    fs::remove_all(work);
    return 0;
}
