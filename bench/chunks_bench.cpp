// One 10-minute file encoded uncut (as before files were cut into chunks), cut on one thread
// and cut on two: wall and CPU time, peak memory, whether one thread and two give the same
// bytes, and what the joined stream sounds like against the uncut one (mpg123 decodes both;
// SNR against the input overall and around every seam), whether ffmpeg decodes it cleanly,
// and its bitrate. Prints figures; asserts nothing.
//
//   chunks_bench [--runs N] [--work DIR] [--seconds S]
//   chunks_bench --encode THREADS CHUNK ARGS...   (internal: one encoding in this process,
//                                                  CHUNK frames a chunk, 0 uncut; prints the
//                                                  seams)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vadav/encoder.h"

#include "benchutil.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrame = 1152;
constexpr int kDelay = 576;

using bench::ChildOutput;
using bench::Measure;
using bench::Median;
using bench::Output;
using bench::RunChild;
using bench::Self;
using bench::Sh;

std::vector<std::int16_t> Samples(const std::string& bytes) {
    std::vector<std::int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// SNR in dB of decoded against input (interleaved stereo) over input frames [first, last).
double Snr(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& decoded,
           long first, long last) {
    double signal = 0, error = 0;
    const long frames = long(std::min(input.size(), decoded.size()) / 2);
    for (long i = std::max(0L, first); i < std::min(last, frames); ++i) {
        for (int c = 0; c < 2; ++c) {
            const double x = input[std::size_t(i * 2 + c)];
            const double d = decoded[std::size_t(i * 2 + c)] - x;
            signal += x * x;
            error += d * d;
        }
    }
    return 10.0 * std::log10(std::max(signal, 1e-9) / std::max(error, 1e-9));
}

int EncodeHere(int argc, char** argv) {
    vadav::Encoder enc;
    enc.setThreads(std::atoi(argv[2]));
    enc.setChunkFrames(std::atoll(argv[3]));
    std::vector<const char*> args{"chunks_bench"};
    for (int i = 4; i < argc; ++i)
        args.push_back(argv[i]);
    const int rc = enc.run(int(args.size()), args.data());
    if (rc != 0) {
        std::fprintf(stderr, "chunks_bench: %s\n", enc.error());
        return rc;
    }
    for (const std::int64_t s : enc.seams())
        std::printf("%lld\n", static_cast<long long>(s));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--encode")
        return EncodeHere(argc, argv);
    int runs = 5;
    int seconds = 600;
    fs::path work = fs::temp_directory_path() / "qar-chunks-bench";
    const bench::Options opts(argc, argv);
    opts.Int("--runs", runs, 1);
    opts.Path("--work", work);
    opts.Int("--seconds", seconds, 30);
    fs::create_directories(work);
    const std::string wav = (work / "long.wav").string();
    if (!bench::MakeBusyWav(wav, seconds)) {
        std::fprintf(stderr, "chunks_bench: sox could not make the input\n");
        return 1;
    }
    std::printf("input: %d s, 44.1 kHz, 16-bit stereo; %d runs each, alternating; load %s", seconds,
                runs, Output("cut -d' ' -f1-3 /proc/loadavg").c_str());
    // Timing and memory first: a child's peak memory counts what it shared with this process
    // before exec, so the input is read in only afterwards.
    struct Way {
        const char* name;
        int threads;
        long long chunk;
    };
    const Way ways[] = {{"uncut", 1, 0},
                        {"cut, 1 thread", 1, vadav::kChunkFrames},
                        {"cut, 2 threads", 2, vadav::kChunkFrames}};
    struct Timing {
        std::string name;
        std::string files[3];
        double wall[3] = {};
        double cpu[3] = {};
        long rss[3] = {};
        std::vector<long> seams;
    };
    std::vector<Timing> timings;
    const std::vector<std::vector<std::string>> settings = {{"-b 128", "-q0", "-mj"},
                                                            {"-b 320", "-q0", "-mj", "-v3"}};
    for (const auto& options : settings) {
        Timing t;
        for (const auto& o : options)
            t.name += (t.name.empty() ? "" : " ") + o;
        std::vector<double> walls[3], cpus[3];
        for (int w = 0; w < 3; ++w)
            t.files[w] =
                (work / (std::to_string(timings.size()) + "-" + std::to_string(w) + ".mp3"))
                    .string();
        for (int r = 0; r < runs; ++r) {
            for (int w = 0; w < 3; ++w) {
                std::vector<std::string> args{Self(), "--encode", std::to_string(ways[w].threads),
                                              std::to_string(ways[w].chunk)};
                args.insert(args.end(), options.begin(), options.end());
                args.push_back(wav);
                args.push_back(t.files[w]);
                const Measure m = RunChild(args, ChildOutput::Capture);
                if (m.status != 0) {
                    std::fprintf(stderr, "chunks_bench: an encoding failed\n");
                    return 1;
                }
                walls[w].push_back(m.seconds);
                cpus[w].push_back(m.cpuSeconds);
                t.rss[w] = std::max(t.rss[w], m.maxRssKb);
                if (w == 2) {
                    t.seams.clear();
                    std::istringstream in(m.out);
                    long v;
                    while (in >> v)
                        t.seams.push_back(v);
                }
            }
        }
        for (int w = 0; w < 3; ++w) {
            t.wall[w] = Median(walls[w]);
            t.cpu[w] = Median(cpus[w]);
        }
        timings.push_back(t);
        std::printf("load after %s: %s", t.name.c_str(),
                    Output("cut -d' ' -f1-3 /proc/loadavg").c_str());
    }

    std::ifstream in(wav, std::ios::binary);
    std::string wavBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::int16_t> input = Samples(wavBytes.substr(44));
    const long frames = long(input.size() / 2);
    for (const Timing& t : timings) {
        std::printf("\n%s\n", t.name.c_str());
        for (int w = 0; w < 3; ++w)
            std::printf("  %-15s wall %.3f s, CPU %.3f s, peak memory %ld KiB (medians)\n",
                        ways[w].name, t.wall[w], t.cpu[w], t.rss[w]);
        std::printf("  cut on 1 thread against uncut: wall %.3f, CPU %.3f\n", t.wall[1] / t.wall[0],
                    t.cpu[1] / t.cpu[0]);
        // On a busy machine the wall times say little; the CPU time says what the cutting
        // costs: on two idle cores the wall-time ratio comes no lower than half of its ratio.
        std::printf("  2 threads against 1 (both cut): wall %.3f, CPU %.3f\n",
                    t.wall[2] / t.wall[1], t.cpu[2] / t.cpu[1]);
        const std::string& uncut = t.files[0];
        const std::string& two = t.files[2];
        std::printf("  cut on 1 thread and on 2: %s\n",
                    Output("cmp -s " + Sh(t.files[1]) + " " + Sh(two) + " && echo same").empty()
                        ? "DIFFERENT bytes"
                        : "the same bytes");
        const auto d0 = Samples(Output("mpg123 -q -s " + Sh(uncut)));
        const auto d2 = Samples(Output("mpg123 -q -s " + Sh(two)));
        std::printf("  mpg123 samples: input %ld, uncut %zu, cut %zu\n", frames, d0.size() / 2,
                    d2.size() / 2);
        const std::string errors =
            Output("ffmpeg -nostdin -v error -i " + Sh(two) + " -f null - 2>&1");
        std::printf("  ffmpeg -v error on the cut file: %s\n",
                    errors.empty() ? "nothing" : errors.c_str());
        std::printf("  SNR overall: uncut %.3f dB, cut %.3f dB, difference %+.3f dB\n",
                    Snr(input, d0, 0, frames), Snr(input, d2, 0, frames),
                    Snr(input, d2, 0, frames) - Snr(input, d0, 0, frames));
        // The cut file's frames differ from the uncut one's wherever another encoder made them,
        // not only at seams: the same four-frame measure halfway between seams is the control
        // that tells a seam's own cost from that.
        const auto around = [&](long frame) {
            const long first = (frame - 2) * kFrame - kDelay;
            const long last = (frame + 2) * kFrame - kDelay;
            return Snr(input, d2, first, last) - Snr(input, d0, first, last);
        };
        double worst = 1e9, sum = 0, worstMid = 1e9, sumMid = 0;
        // Where the library cuts the stream (the MP3 frames it makes, the delay included).
        const std::vector<std::int64_t> nominal =
            vadav::ChunkLayout((frames + kDelay) / kFrame, vadav::kChunkFrames);
        for (std::size_t k = 0; k < t.seams.size() && k + 1 < nominal.size(); ++k) {
            const long s = t.seams[k];
            const long mid =
                (s + (k + 1 < t.seams.size() ? t.seams[k + 1] : (frames + kDelay) / kFrame)) / 2;
            const double d = around(s);
            const double dMid = around(mid);
            worst = std::min(worst, d);
            worstMid = std::min(worstMid, dMid);
            sum += d;
            sumMid += dMid;
            std::printf(
                "  seam before frame %ld (nominal %lld), 2 frames each side: %+.2f dB against "
                "uncut; halfway to the next, frame %ld: %+.2f dB\n",
                s, static_cast<long long>(nominal[k + 1]), d, mid, dMid);
        }
        if (!t.seams.empty()) {
            const double n = double(t.seams.size());
            std::printf(
                "  seams against uncut: worst %+.2f dB, mean %+.2f dB; halfway between seams: "
                "worst %+.2f dB, mean %+.2f dB\n",
                worst, sum / n, worstMid, sumMid / n);
        }
        const double s0 = double(fs::file_size(uncut));
        const double s2 = double(fs::file_size(two));
        const double duration = double(frames) / 44100.0;
        std::printf("  average bitrate: uncut %.2f kbit/s, cut %.2f kbit/s, ratio %.4f\n",
                    s0 * 8 / duration / 1000, s2 * 8 / duration / 1000, s2 / s0);
        std::printf("  ffprobe stream bit_rate (cut): %s",
                    Output("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Sh(two))
                        .c_str());
    }
    fs::remove_all(work);
    return 0;
}
