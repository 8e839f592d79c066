// Encoding benchmark: our library against the lame program on the same input, and the peak
// memory of one encoding for a short and a long file. Prints figures; asserts nothing.
//
//   encode_bench [--runs N] [--work DIR]
//   encode_bench --encode ARGS...      (internal: one _main call in this process)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vadav/vadav.h"

#include "benchutil.h"

namespace fs = std::filesystem;

using bench::Measure;
using bench::Median;
using bench::RunChild;
using bench::Self;

// With --encode as the first argument the process encodes once and exits, which is how the
// children started below through Self() do their work; otherwise it drives the benchmark. Each
// measure covers one whole child process.
int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--encode") {
        // argv[1] takes the program-name slot.
        return _main(argc - 1, argv + 1);
    }
    int runs = 5;
    fs::path work = fs::temp_directory_path() / "qar-encode-bench";
    const bench::Options opts(argc, argv);
    opts.Int("--runs", runs, 1);
    opts.Path("--work", work);
    fs::create_directories(work);
    // Three inputs: the 60 s one is timed, and the 10 s and 10 min ones only compare peak memory.
    // If sox fails on any of them, the program stops with status 1.
    const std::string wav60 = (work / "sixty.wav").string();
    const std::string wav10 = (work / "ten.wav").string();
    const std::string wav600 = (work / "tenmin.wav").string();
    if (!bench::MakeBusyWav(wav60, 60) || !bench::MakeBusyWav(wav10, 10) ||
        !bench::MakeBusyWav(wav600, 600)) {
        std::fprintf(stderr, "encode_bench: sox could not make the input files\n");
        return 1;
    }
    const std::string ours = (work / "ours.mp3").string();
    const std::string ref = (work / "lame.mp3").string();

    std::printf(
        "input: 60 s, 44.1 kHz, 16-bit stereo; settings -b 128 -q0 -mj "
        "(lame -b 128 -q 2 -m j --noreplaygain); %d runs each, alternating\n",
        runs);
    std::vector<double> tOurs, tLame;
    // Each round runs ours and then lame, so a change in machine load during the benchmark falls
    // on both about equally.
    for (int r = 0; r < runs; ++r) {
        const Measure a = RunChild({Self(), "--encode", "-b 128", "-q0", "-mj", wav60, ours});
        const Measure b = RunChild(
            {"lame", "--quiet", "-b", "128", "-q", "2", "-m", "j", "--noreplaygain", wav60, ref});
        // Any nonzero child status ends the benchmark and prints both statuses. The work directory
        // is then left in place.
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "encode_bench: an encoding failed (%d, %d)\n", a.status, b.status);
            return 1;
        }
        tOurs.push_back(a.seconds);
        tLame.push_back(b.seconds);
    }
    const double mo = Median(tOurs), ml = Median(tLame);
    // A ratio above 1 means our encoder is slower; for example, 1.200 s against 1.000 s prints
    // 1.200.
    std::printf("wall time, median: vadav %.3f s, lame %.3f s, ratio %.3f\n", mo, ml, mo / ml);
    std::printf("wall time, best:   vadav %.3f s, lame %.3f s, ratio %.3f\n",
                *std::min_element(tOurs.begin(), tOurs.end()),
                *std::min_element(tLame.begin(), tLame.end()),
                *std::min_element(tOurs.begin(), tOurs.end()) /
                    *std::min_element(tLame.begin(), tLame.end()));

    // These are single runs, not medians, and all of them overwrite the same ours.mp3.
    const Measure m10 = RunChild({Self(), "--encode", "-b 128", "-q0", "-mj", wav10, ours});
    const Measure m600 = RunChild({Self(), "--encode", "-b 128", "-q0", "-mj", wav600, ours});
    const Measure v10 =
        RunChild({Self(), "--encode", "-b 192", "-q0", "-mj", "-v3", "-c3", wav10, ours});
    const Measure v600 =
        RunChild({Self(), "--encode", "-b 192", "-q0", "-mj", "-v3", "-c3", wav600, ours});
    // The difference shows how peak memory grows with input length. A figure near zero means a
    // tenfold longer input costs little extra memory.
    std::printf("peak memory CBR: 10 s %ld KiB, 10 min %ld KiB, difference %ld KiB\n", m10.maxRssKb,
                m600.maxRssKb, m600.maxRssKb - m10.maxRssKb);
    std::printf("peak memory VBR: 10 s %ld KiB, 10 min %ld KiB, difference %ld KiB\n", v10.maxRssKb,
                v600.maxRssKb, v600.maxRssKb - v10.maxRssKb);
    // Removes the generated WAV and MP3 files along with the folder.
    fs::remove_all(work);
    return 0;
}
