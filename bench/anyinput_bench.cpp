// Any-input benchmark: a 24-bit 96 kHz recording, as WAV and as FLAC, encoded by vadav (-ia:
// libsndfile, libsoxr to 48 kHz, libmp3lame) on one thread and on two, beside ffmpeg on one
// at the same settings (its libmp3lame after its own resampler); and the peak memory of a
// 10 s and a long encoding on two threads. Prints figures; asserts nothing.
//
//   anyinput_bench [--minutes M] [--runs N] [--work DIR]
//   anyinput_bench --encode THREADS ARGS...   (internal: one encoding in this process)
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

std::vector<std::string> Ours(const std::string& in, const std::string& out, int threads) {
    return {Self(), "--encode", std::to_string(threads), "-b 192", "-q0", "-mj", "-ia", in, out};
}

std::vector<std::string> Ffmpeg(const std::string& in, const std::string& out) {
    // One thread for the whole of ffmpeg, as ours runs on one.
    return {"ffmpeg", "-v",         "error", "-y",   "-threads",           "1", "-i", in,
            "-c:a",   "libmp3lame", "-b:a",  "192k", "-compression_level", "2", out};
}

// The machine's load (1, 5 and 15 minutes): other builds share it, and the figures say so.
std::string LoadAverage() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    double a = 0, b = 0, c = 0;
    const bool read = f != nullptr && std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3;
    if (f != nullptr)
        std::fclose(f);
    if (!read)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--encode") {
        vadav_encoder* enc = vadav_encoder_new();
        vadav_encoder_set_threads(enc, std::atoi(argv[2]));
        // The thread count stands where the program's name would.
        const int rc = vadav_encoder_run(enc, argc - 2, argv + 2);
        if (rc != 0)
            std::fprintf(stderr, "anyinput_bench: %s\n", vadav_encoder_error(enc));
        vadav_encoder_free(enc);
        return rc;
    }
    int runs = 3;
    int minutes = 2;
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
        "input: %d min, 96 kHz, 24-bit stereo noise and chord; vadav -b 192 -q0 -mj -ia on 1 and "
        "2 threads against ffmpeg -threads 1 -c:a libmp3lame -b:a 192k -compression_level 2, "
        "to 48 kHz; %d runs each, alternating; load average before: %s\n",
        minutes, runs, LoadAverage().c_str());
    for (const std::string& in : {wav, flac}) {
        std::vector<double> t1, t2, tf, c1, c2, cf;
        long rss1 = 0, rss2 = 0, rssf = 0;
        for (int r = 0; r < runs; ++r) {
            const Measure a = RunChild(Ours(in, ours, 1));
            const Measure b = RunChild(Ours(in, ours, 2));
            const Measure f = RunChild(Ffmpeg(in, theirs));
            if (a.status != 0 || b.status != 0 || f.status != 0) {
                std::fprintf(stderr, "anyinput_bench: an encoding failed (%d, %d, %d)\n", a.status,
                             b.status, f.status);
                return 1;
            }
            t1.push_back(a.seconds);
            t2.push_back(b.seconds);
            tf.push_back(f.seconds);
            c1.push_back(a.cpuSeconds);
            c2.push_back(b.cpuSeconds);
            cf.push_back(f.cpuSeconds);
            rss1 = std::max(rss1, a.maxRssKb);
            rss2 = std::max(rss2, b.maxRssKb);
            rssf = std::max(rssf, f.maxRssKb);
        }
        const char* name = in == wav ? "WAV " : "FLAC";
        const double m1 = Median(t1), m2 = Median(t2), mf = Median(tf);
        std::printf(
            "%s: wall time, median: vadav 1 thread %.2f s, 2 threads %.2f s, ffmpeg %.2f s\n", name,
            m1, m2, mf);
        std::printf(
            "%s: ratios: 1 thread / ffmpeg %.3f, 2 threads / ffmpeg %.3f, 2 threads / 1 "
            "thread %.3f\n",
            name, m1 / mf, m2 / mf, m2 / m1);
        std::printf(
            "%s: CPU time, median: vadav 1 thread %.2f s, 2 threads %.2f s, ffmpeg %.2f "
            "s; peak memory %ld, %ld, %ld KiB\n",
            name, Median(c1), Median(c2), Median(cf), rss1, rss2, rssf);
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
    const Measure m10 = RunChild(Ours(shortWav, ours, 2));
    const Measure mLong = RunChild(Ours(wav, ours, 2));
    std::printf("peak memory: 10 s %ld KiB, %d min %ld KiB, difference %ld KiB\n", m10.maxRssKb,
                minutes, mLong.maxRssKb, mLong.maxRssKb - m10.maxRssKb);
    fs::remove_all(work);
    return 0;
}
