// Window refresh benchmark: the time from the start of a refresh of the file list to its rows
// painted, on a folder of 2999 WAV files (3000 would stop each refresh at the row limit's
// message box) (a third with an MP3 beside them, a third with
// Japanese names), in the real window on the offscreen platform; and the scan alone for
// comparison. Prints figures; asserts nothing.
//
//   refresh_bench [--runs N] [--files N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>

#include "app/qarapp.h"
#include "core/folderscan.h"
#include "core/sourcefolder.h"
#include "settings/qsettingsstore.h"
#include "view/qarview.h"

#include "benchutil.h"
#include "smallwav.h"
#include "windowbench.h"

namespace fs = std::filesystem;

using bench::Median;
using bench::Ms;

int main(int argc, char** argv) {
    int runs = 15;
    int files = 2999;
    const bench::Options opts(argc, argv);
    opts.Int("--runs", runs);
    opts.Int("--files", files);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    const fs::path dir =
        fs::temp_directory_path() / ("qar-refresh-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "wav");
    const std::string wav = bench::SmallWav();
    for (int i = 0; i < files; ++i) {
        const std::string stem =
            (i % 3 == 2 ? std::string("\xe9\x8c\xb2\xe9\x9f\xb3") : std::string("take")) +
            std::to_string(i);
        std::ofstream(dir / "wav" / (stem + ".wav"), std::ios::binary) << wav;
        if (i % 3 == 0)
            std::ofstream(dir / "wav" / (stem + ".mp3"), std::ios::binary) << "ID3";
    }
    const std::string source = (dir / "wav").string();
    {
        qar::QSettingsStore store((dir / "qar.conf").string());
        store.WriteString("Path", "WavFileDir", source);
        qar::CQarApp qarApp(store);
        qarApp.InitInstance({});
        qar::CQarView* view = qarApp.View();
        bench::WaitForStartRefreshes(view);

        std::vector<double> refresh;
        std::vector<double> scan;
        for (int r = 0; r < runs; ++r) {
            QEventLoop loop;
            QObject::connect(view, &qar::CQarView::listRefreshed, &loop, &QEventLoop::quit);
            const auto t0 = std::chrono::steady_clock::now();
            view->RefreshList();
            loop.exec();                  // the walk runs on its own thread
            view->viewport()->repaint();  // paints at once, as the window would next
            const auto t1 = std::chrono::steady_clock::now();
            refresh.push_back(Ms(t1 - t0));
            QCoreApplication::processEvents();

            const auto s0 = std::chrono::steady_clock::now();
            const qar::ScanResult rows = qar::RefreshRows(source, false);
            scan.push_back(Ms(std::chrono::steady_clock::now() - s0));
            if (static_cast<int>(rows.rows.size()) != std::min(files, qar::MaxFileRows))
                std::fprintf(stderr, "refresh_bench: %zu rows listed\n", rows.rows.size());
        }
        std::printf("refresh_bench: %d files, %d runs, rows listed %d\n", files, runs,
                    view->model()->rowCount());
        std::printf("  refresh to rows painted: median %.1f ms (min %.1f, max %.1f)\n",
                    Median(refresh), *std::min_element(refresh.begin(), refresh.end()),
                    *std::max_element(refresh.begin(), refresh.end()));
        std::printf("  scan alone:              median %.1f ms (min %.1f)\n", Median(scan),
                    *std::min_element(scan.begin(), scan.end()));
        qarApp.MainFrame()->close();
    }
    fs::remove_all(dir);
    return 0;
}
