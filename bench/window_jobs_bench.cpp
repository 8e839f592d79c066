// Short files in the window: Encode of twelve 30 s recordings in the real window (offscreen),
// against qar-cli one file at a time on every core (-j 1 --threads N) and qar-cli with one
// file per core (-j N), over the same stored options. Runs alternate; medians and the
// window's ratios to both are printed, and the MP3s are compared byte for byte.
//
//   window_jobs_bench QAR_CLI [--runs N] [--files N] [--seconds N]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>

#include "app/qarapp.h"
#include "engine/engine.h"
#include "frame/mainframe.h"
#include "res/ids.h"
#include "settings/qsettingsstore.h"
#include "settings/settingskeys.h"
#include "view/qarview.h"

#include "benchutil.h"
#include "windowbench.h"

namespace fs = std::filesystem;

namespace {

// Wall and CPU seconds of one way of encoding the files.
struct Timing {
    // Measured on a steady clock, so changes to the system time are not counted. cpuSeconds covers
    // every thread of the measured process.
    double seconds = 0;
    double cpuSeconds = 0;
};

// Adds user and system time of the whole process, all threads together, so for the window it
// counts the encoding threads as well as the event loop. The microsecond parts are summed before
// dividing, so a sum past a million does no harm: 0.7 s plus 0.6 s gives 1.3 s.
double CpuSecondsOfThisProcess() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Encodes every file of the stored WAV folder in a freshly started window; from Encode to the
// end of the run.
Timing WindowEncode(const std::string& storePath) {
    // Each run builds a new store, application and window from the file, so nothing held by an
    // earlier run carries over.
    qar::QSettingsStore store(storePath);
    qar::CQarApp qarApp(store);
    qarApp.InitInstance({});
    qar::CQarView* view = qarApp.View();
    bench::WaitForStartRefreshes(view);
    // The loop is connected before Encode is routed, so no refresh can be missed. It ends at the
    // first list refresh after which IsEncodeWorkerRunning() is false.
    QEventLoop loop;
    QObject::connect(view, &qar::CQarView::listRefreshed, &loop, [&] {
        if (!IsEncodeWorkerRunning())
            loop.quit();
    });
    // The files are selected before the clocks start, so only the encoding is timed.
    qarApp.MainFrame()->RouteCommand(qar::ID_EDIT_SELECT_ALL);
    const double cpu0 = CpuSecondsOfThisProcess();
    const auto t0 = std::chrono::steady_clock::now();
    qarApp.MainFrame()->RouteCommand(qar::ID_ENCODE);
    loop.exec();
    Timing t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpuSeconds = CpuSecondsOfThisProcess() - cpu0;
    // The window is closed before qarApp goes out of scope at the return.
    qarApp.MainFrame()->close();
    return t;
}

Timing Cli(const std::string& cli, const std::vector<std::string>& jobs, const fs::path& out,
           const fs::path& wav) {
    // --all takes every WAV file whether its MP3 is up to date or not, so each run encodes all the
    // files just as the window's Select All does.
    std::vector<std::string> args{cli, "-q", "--all"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    args.insert(args.end(), {"-o", out.string(), wav.string()});
    // A nonzero status is reported, but the timing is kept, so a failed run shows in the medians
    // instead of stopping the benchmark.
    const bench::Measure m = bench::RunChild(args, bench::ChildOutput::Discard);
    if (m.status != 0)
        std::fprintf(stderr, "window_jobs_bench: qar-cli exited with %d\n", m.status);
    return Timing{m.seconds, m.cpuSeconds};
}

// The median wall and CPU times of the runs, and the fastest run's wall time.
struct Summary {
    double seconds;
    double fastest;
    double cpuSeconds;
};

// Wall and CPU times go into separate vectors because each median is taken on its own. Wall times
// 5.1, 4.8 and 5.4 give a median of 5.1 and a fastest of 4.8.
Summary Summarise(const std::vector<Timing>& runs) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Timing& t : runs) {
        wall.push_back(t.seconds);
        cpu.push_back(t.cpuSeconds);
    }
    return {bench::Median(wall), *std::min_element(wall.begin(), wall.end()), bench::Median(cpu)};
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument must be the qar-cli path, so an argument starting with a dash there is
    // taken as the path being missing.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: window_jobs_bench QAR_CLI [--runs N] [--files N] "
                     "[--seconds N]\n");
        return 2;
    }
    const std::string cli = fs::absolute(argv[1]).string();
    int runs = 3;
    int files = 12;
    int seconds = 30;
    const bench::Options opts(argc, argv, 2);
    opts.Int("--runs", runs, 1);
    opts.Int("--files", files, 1);
    opts.Int("--seconds", seconds, 1);
    // Set only when the variable is unset, so a platform the caller chose is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Qt's test mode points QStandardPaths at test locations, which keeps the window away from the
    // user's own files.
    QStandardPaths::setTestModeEnabled(true);

    // The process id in the folder name keeps two benchmarks running at once from sharing files.
    const fs::path dir =
        fs::temp_directory_path() / ("qar-window-jobs-bench-" + std::to_string(getpid()));
    const fs::path wav = dir / "wav";
    fs::create_directories(wav);
    for (int i = 0; i < files; ++i) {
        const std::string path = (wav / ("take" + std::to_string(i) + ".wav")).string();
        // Each file mixes pink noise with a sine whose number rises by 30 per file, from 200 for
        // take0 to 530 for take11, so no two files are alike.
        const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 " + bench::Sh(path) + " synth " +
                                std::to_string(seconds) + " pinknoise synth sine mix " +
                                std::to_string(200 + 30 * i) + " vol 0.4";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "window_jobs_bench: sox failed\n");
            fs::remove_all(dir);
            return 1;
        }
    }
    // The store both read: qar-cli finds it through XDG_CONFIG_HOME.
    const fs::path config = dir / "config";
    // The subfolder and file name make the path the comment above relies on qar-cli finding.
    fs::create_directories(config / "lomu-dar");
    const std::string storePath = (config / "lomu-dar" / "qar.conf").string();
    {
        // Scoped so that this store object is gone before the window and qar-cli open the same
        // file.
        qar::QSettingsStore store(storePath);
        store.WriteString(qar::kSectionPath, qar::kKeyWavFileDir, wav.string());
        store.WriteString(qar::kSectionPath, qar::kKeyMp3FileDir, (dir / "window").string());
        store.WriteInt(qar::kSectionPath, qar::kKeySamedir, 0);
        store.WriteInt(qar::kSectionOption, qar::kKeyPrior, 0);
    }
    // Set after the store is written. The children started later inherit it, while the window is
    // handed storePath directly.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // One count serves as -j for one file per core and as --threads for the one-at-a-time run, so
    // both ways use every core.
    const int cores = qar::FilesAtOnceForCores();
    const std::string n = std::to_string(cores);
    std::vector<Timing> window, oneAtATime, perCore;
    for (int r = 0; r < runs; ++r) {
        // The outputs are removed at the start of each run so every run writes every MP3 anew. The
        // three ways take turns within a run, so a change in the machine's load falls on all of
        // them alike.
        for (const char* out : {"window", "one", "many"})
            fs::remove_all(dir / out);
        window.push_back(WindowEncode(storePath));
        oneAtATime.push_back(Cli(cli, {"-j", "1", "--threads", n}, dir / "one", wav));
        perCore.push_back(Cli(cli, {"-j", n}, dir / "many", wav));
    }
    const Summary w = Summarise(window);
    const Summary one = Summarise(oneAtATime);
    const Summary many = Summarise(perCore);
    std::printf(
        "window_jobs_bench: %d files of %d s, 44.1 kHz 16-bit stereo, stored options, "
        "%d cores, %d runs; wall time median (fastest), CPU time median\n",
        files, seconds, cores, runs);
    // A ratio below 1 means the window was faster: a window median of 4.0 s against 5.0 s prints
    // 0.800. The window's own line always prints 1.000.
    const auto line = [&](const char* name, const Summary& x) {
        std::printf("  %-26s %6.2f s (%6.2f s), CPU %6.2f s;  window / this: %.3f (%.3f)\n", name,
                    x.seconds, x.fastest, x.cpuSeconds, w.seconds / x.seconds,
                    w.fastest / x.fastest);
    };
    line("window Encode:", w);
    line(("qar-cli -j 1 --threads " + n + ":").c_str(), one);
    line(("qar-cli -j " + n + ":").c_str(), many);
    int differ = 0;
    int missing = 0;
    // Only the last run's MP3s remain to compare. A file the window wrote that qar-cli -j N did
    // not is not counted, and the one-at-a-time output is never compared.
    for (const auto& e : fs::directory_iterator(dir / "many")) {
        const fs::path mine = dir / "window" / e.path().filename();
        if (!fs::exists(mine)) {
            ++missing;
            continue;
        }
        const std::string cmp =
            "cmp -s " + bench::Sh(mine.string()) + " " + bench::Sh(e.path().string());
        // cmp -s exits nonzero both when the files differ and when one cannot be read, and either
        // case counts as differ.
        if (std::system(cmp.c_str()) != 0)
            ++differ;
    }
    std::printf("  MP3s of the window against qar-cli -j %d: %d differ, %d missing\n", cores,
                differ, missing);
    fs::remove_all(dir);
    // The exit status is 1 when any MP3 differs or is missing, whatever the timings.
    return differ + missing == 0 ? 0 : 1;
}
