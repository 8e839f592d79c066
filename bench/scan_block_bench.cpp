// How long the window's event loop is held up while the list is rebuilt: the longest gap
// between the ticks of a 1 ms timer from the refresh's request until its rows are in, on a
// tree of 20,000 files (100 folders of 200, one file in ten a WAV, so the list stays below
// its row limit), with subfolders on; and the time until the rows are in. For comparison,
// the walk alone, which the window used to run on its own thread; and how soon a walk under
// way stops when a newer refresh is asked for. Prints figures; asserts nothing.
//
//   scan_block_bench [--runs N] [--files N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

#include "app/qarapp.h"
#include "core/folderscan.h"
#include "settings/qsettingsstore.h"
#include "view/qarview.h"

#include "benchutil.h"
#include "smallwav.h"
#include "windowbench.h"

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Ms;

constexpr int kFolders = 100;

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    int files = 20000;
    const bench::Options opts(argc, argv);
    opts.Int("--runs", runs);
    opts.Int("--files", files);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    const fs::path dir = fs::temp_directory_path() / ("qar-scan-bench-" + std::to_string(getpid()));
    const fs::path tree = dir / "tree";
    const std::string wav = bench::SmallWav();
    int wavs = 0;
    for (int i = 0; i < files; ++i) {
        const fs::path folder = tree / ("folder" + std::to_string(i % kFolders));
        fs::create_directories(folder);
        const bool isWav = i % 10 == 0;
        std::ofstream out(folder / ("take" + std::to_string(i) + (isWav ? ".wav" : ".txt")),
                          std::ios::binary);
        if (isWav) {
            out << wav;
            ++wavs;
        }
    }
    const std::string source = tree.string();
    {
        qar::QSettingsStore store((dir / "qar.conf").string());
        store.WriteString("Path", "WavFileDir", source);
        store.WriteString("Path", "Mp3FileDir", source);
        store.WriteInt("Path", "subdir", 1);
        qar::CQarApp qarApp(store);
        qarApp.InitInstance({});
        qar::CQarView* view = qarApp.View();
        qarApp.MainFrame()->show();
        bench::WaitForStartRefreshes(view);

        std::vector<double> longest;
        std::vector<double> toRows;
        std::vector<double> walk;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer sinceTick;
            qint64 worst = 0;
            QTimer ticker;
            ticker.setTimerType(Qt::PreciseTimer);
            ticker.setInterval(1);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                worst = std::max(worst, sinceTick.nsecsElapsed());
                sinceTick.restart();
            });
            QEventLoop loop;
            QObject::connect(view, &qar::CQarView::listRefreshed, &loop, &QEventLoop::quit);
            ticker.start();
            sinceTick.start();
            const auto t0 = std::chrono::steady_clock::now();
            view->RefreshList();
            loop.exec();
            const auto t1 = std::chrono::steady_clock::now();
            // The gap from the last tick to the rows being in counts too.
            worst = std::max(worst, sinceTick.nsecsElapsed());
            ticker.stop();
            longest.push_back(double(worst) / 1e6);
            toRows.push_back(Ms(t1 - t0));

            const auto w0 = std::chrono::steady_clock::now();
            const qar::ScanResult rows = qar::ScanSource(source, true);
            walk.push_back(Ms(std::chrono::steady_clock::now() - w0));
            if (static_cast<int>(rows.rows.size()) != wavs ||
                static_cast<int>(view->Rows().size()) != wavs)
                std::fprintf(stderr, "scan_block_bench: %zu rows walked, %zu listed, %d WAVs\n",
                             rows.rows.size(), view->Rows().size(), wavs);
        }
        // A newer request while a walk is well under way: the time until the old walk sees
        // its stop flag (at its next entry) and ends.
        std::atomic<int> entries{0};
        std::atomic<std::int64_t> stopSeen{0};
        const auto nowNs = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        view->SetScanGate([&](const std::atomic<bool>& stop) {
            ++entries;
            std::int64_t none = 0;
            if (stop)
                stopSeen.compare_exchange_strong(none, nowNs());
        });
        std::vector<double> toStop;
        // Well under way: halfway through the tree's entries (a fixed count would never come
        // for a small tree, and the bench would wait for ever).
        const int underWay = std::max(1, files / 2);
        for (int r = 0; r < runs; ++r) {
            entries = 0;
            stopSeen = 0;
            view->RefreshList();
            while (entries < underWay)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::int64_t asked = nowNs();
            QEventLoop loop;
            QObject::connect(view, &qar::CQarView::listRefreshed, &loop, &QEventLoop::quit);
            view->RefreshList();
            loop.exec();
            if (stopSeen != 0)
                toStop.push_back(double(stopSeen - asked) / 1e6);
        }
        view->SetScanGate({});

        std::printf("scan_block_bench: %d files in %d folders, %d WAV files, %d runs\n", files,
                    kFolders, wavs, runs);
        std::printf("  longest event-loop block: median %.1f ms (max %.1f)\n", Median(longest),
                    *std::max_element(longest.begin(), longest.end()));
        std::printf("  request to rows in:       median %.1f ms (min %.1f)\n", Median(toRows),
                    *std::min_element(toRows.begin(), toRows.end()));
        std::printf("  the walk alone:           median %.1f ms (min %.1f)\n", Median(walk),
                    *std::min_element(walk.begin(), walk.end()));
        if (!toStop.empty())
            std::printf(
                "  newer request to the walk under way stopped: median %.3f ms (max %.3f, "
                "%zu of %d runs)\n",
                Median(toStop), *std::max_element(toStop.begin(), toStop.end()), toStop.size(),
                runs);
        qarApp.MainFrame()->close();
    }
    fs::remove_all(dir);
    return 0;
}
