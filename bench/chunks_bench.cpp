// One 10-minute file on one thread and on two: wall time, peak memory, and what the joined
// stream sounds like (mpg123 decodes both; SNR against the input overall and around every
// seam), whether ffmpeg decodes it cleanly, and its bitrate. Prints figures; asserts nothing.
//
//   chunks_bench [--runs N] [--work DIR] [--seconds S]
//   chunks_bench --encode THREADS ARGS...   (internal: one encoding in this process; prints
//                                            the seams)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

namespace fs = std::filesystem;

namespace {

constexpr int kFrame = 1152;
constexpr int kDelay = 576;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, all threads
    long maxRssKb = 0;
    int status = -1;
    std::string out;
};

// Runs argv as a child process: wall time, peak resident memory and standard output.
Measure RunChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    Measure m;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        m.out.append(buf, std::size_t(n));
    close(pipeFds[0]);
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.maxRssKb = ru.ru_maxrss;
    m.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    m.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return m;
}

std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

std::string Sh(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::int16_t> Samples(const std::string& bytes) {
    std::vector<std::int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::vector<const char*> args{"chunks_bench"};
    for (int i = 3; i < argc; ++i)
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
    if (argc > 2 && std::string(argv[1]) == "--encode")
        return EncodeHere(argc, argv);
    int runs = 5;
    int seconds = 600;
    fs::path work = fs::temp_directory_path() / "qar-chunks-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--work")
            work = argv[i + 1];
        if (a == "--seconds")
            seconds = std::max(30, std::atoi(argv[i + 1]));
    }
    fs::create_directories(work);
    const std::string wav = (work / "long.wav").string();
    // Pink noise under a chord, as in encode_bench: the psychoacoustic model has work to do.
    const std::string make = "sox -q -n -r 44100 -c 2 -b 16 " + Sh(wav) + " synth " +
                             std::to_string(seconds) +
                             " pinknoise synth sine mix 220 sine mix 277 sine mix 330 vol 0.4";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "chunks_bench: sox could not make the input\n");
        return 1;
    }
    std::printf("input: %d s, 44.1 kHz, 16-bit stereo; %d runs each, alternating; load %s", seconds,
                runs, Output("cut -d' ' -f1-3 /proc/loadavg").c_str());
    // Timing and memory first: a child's peak memory counts what it shared with this process
    // before exec, so the input is read in only afterwards.
    struct Timing {
        std::string name, one, two;
        double m1 = 0, m2 = 0;
        double cpu1 = 0, cpu2 = 0;
        long rss1 = 0, rss2 = 0;
        std::vector<long> seams;
    };
    std::vector<Timing> timings;
    const std::vector<std::vector<std::string>> settings = {{"-b 128", "-q0", "-mj"},
                                                            {"-b 320", "-q0", "-mj", "-v3"}};
    for (const auto& options : settings) {
        std::string name;
        for (const auto& o : options)
            name += (name.empty() ? "" : " ") + o;
        const std::string tag = std::to_string(timings.size());
        const std::string one = (work / ("one" + tag + ".mp3")).string();
        const std::string two = (work / ("two" + tag + ".mp3")).string();
        std::vector<double> t1, t2, c1, c2;
        long rss1 = 0, rss2 = 0;
        std::vector<long> seams;
        for (int r = 0; r < runs; ++r) {
            for (int threads : {1, 2}) {
                std::vector<std::string> args{Self(), "--encode", std::to_string(threads)};
                args.insert(args.end(), options.begin(), options.end());
                args.push_back(wav);
                args.push_back(threads == 1 ? one : two);
                const Measure m = RunChild(args);
                if (m.status != 0) {
                    std::fprintf(stderr, "chunks_bench: an encoding failed\n");
                    return 1;
                }
                (threads == 1 ? t1 : t2).push_back(m.seconds);
                (threads == 1 ? c1 : c2).push_back(m.cpuSeconds);
                long& rss = threads == 1 ? rss1 : rss2;
                rss = std::max(rss, m.maxRssKb);
                if (threads == 2) {
                    seams.clear();
                    std::istringstream s(m.out);
                    long v;
                    while (s >> v)
                        seams.push_back(v);
                }
            }
        }
        timings.push_back(
            {name, one, two, Median(t1), Median(t2), Median(c1), Median(c2), rss1, rss2, seams});
        std::printf("load after %s: %s", name.c_str(),
                    Output("cut -d' ' -f1-3 /proc/loadavg").c_str());
    }

    std::ifstream in(wav, std::ios::binary);
    std::string wavBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::int16_t> input = Samples(wavBytes.substr(44));
    const long frames = long(input.size() / 2);
    for (const Timing& t : timings) {
        const std::string& one = t.one;
        const std::string& two = t.two;
        std::printf("\n%s\n", t.name.c_str());
        std::printf("  wall time, median: 1 thread %.3f s, 2 threads %.3f s, ratio %.3f\n", t.m1,
                    t.m2, t.m2 / t.m1);
        // On a busy machine the wall times say little; the CPU time says what the cutting
        // costs: on two idle cores the wall-time ratio comes no lower than half of its ratio.
        std::printf("  CPU time, median: 1 thread %.3f s, 2 threads %.3f s, ratio %.3f\n", t.cpu1,
                    t.cpu2, t.cpu2 / t.cpu1);
        std::printf("  peak memory: 1 thread %ld KiB, 2 threads %ld KiB, ratio %.2f\n", t.rss1,
                    t.rss2, double(t.rss2) / double(t.rss1));

        const auto d1 = Samples(Output("mpg123 -q -s " + Sh(one)));
        const auto d2 = Samples(Output("mpg123 -q -s " + Sh(two)));
        std::printf("  mpg123 samples: input %ld, 1 thread %zu, 2 threads %zu\n", frames,
                    d1.size() / 2, d2.size() / 2);
        const std::string errors =
            Output("ffmpeg -nostdin -v error -i " + Sh(two) + " -f null - 2>&1");
        std::printf("  ffmpeg -v error on the 2-thread file: %s\n",
                    errors.empty() ? "nothing" : errors.c_str());
        std::printf("  SNR overall: 1 thread %.3f dB, 2 threads %.3f dB, difference %+.3f dB\n",
                    Snr(input, d1, 0, frames), Snr(input, d2, 0, frames),
                    Snr(input, d2, 0, frames) - Snr(input, d1, 0, frames));
        for (const long s : t.seams) {
            const long first = (s - 2) * kFrame - kDelay;
            const long last = (s + 2) * kFrame - kDelay;
            const double a = Snr(input, d1, first, last);
            const double b = Snr(input, d2, first, last);
            std::printf(
                "  seam before frame %ld (nominal %ld), 2 frames each side: 1 thread "
                "%.2f dB, 2 threads %.2f dB, difference %+.2f dB\n",
                s, (long(frames) + kDelay) / kFrame / 2, a, b, b - a);
        }
        const double s1 = double(fs::file_size(one));
        const double s2 = double(fs::file_size(two));
        const double duration = double(frames) / 44100.0;
        std::printf("  average bitrate: 1 thread %.2f kbit/s, 2 threads %.2f kbit/s, ratio %.4f\n",
                    s1 * 8 / duration / 1000, s2 * 8 / duration / 1000, s2 / s1);
        std::printf("  ffprobe stream bit_rate (2 threads): %s",
                    Output("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + Sh(two))
                        .c_str());
    }
    fs::remove_all(work);
    return 0;
}
