// Memory of the window with assistive technology listening: the resident set size after each
// of 20 refreshes of a folder of 3000 WAV files, in the real window. Run it through
// a11y_memory_bench.sh, which starts it under Xvfb on its own accessibility bus, so that Qt's
// bridge is on as it is for a screen-reader user; run alone it says whether accessibility is
// active, and on the offscreen platform it is not. Prints figures; asserts nothing.
//
//   a11y_memory_bench [--refreshes N] [--files N] [--no-client]
//
// After each refresh a client on the accessibility bus (gdbus, standing in for a screen
// reader) asks for the list's children, as a screen reader does when a table's rows change;
// --no-client leaves the bus without a client.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include "app/qarapp.h"
#include "frame/mainframe.h"
#include "settings/qsettingsstore.h"
#include "view/qarview.h"

#include "benchutil.h"
#include "smallwav.h"

namespace fs = std::filesystem;

namespace {

// Resident set size in MiB, from the kernel's own count.
double RssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

// Refreshes and waits until the rows are there, however the refresh delivers them.
void RefreshAndWait(qar::CQarView* view) {
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection c = QObject::connect(view, &qar::CQarView::listRefreshed, [&] {
        done = true;
        loop.quit();
    });
    view->RefreshList();
    if (!done) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(c);
    view->viewport()->repaint();
}

// Runs gdbus and returns what it printed, serving the window meanwhile (gdbus may be asking
// this very process).
QString Gdbus(const QStringList& args) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call")} + args);
    QElapsedTimer waited;
    waited.start();
    while (gdbus.state() != QProcess::NotRunning && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    gdbus.waitForFinished(1000);
    return QString::fromUtf8(gdbus.readAllStandardOutput());
}

// A screen reader's question over the bus: the list's children. Returns how many came back,
// or -1 when the bus could not be asked.
int AskForChildren(qar::CQarView* view) {
    static QString bus;
    static QString app;
    if (bus.isEmpty()) {
        const QString reply = Gdbus(
            {QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.a11y.Bus"),
             QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("--method"), QStringLiteral("org.a11y.Bus.GetAddress")});
        bus = QRegularExpression(QStringLiteral("'([^']+)'")).match(reply).captured(1);
        // The registry lists the applications on the bus; this is the only one.
        const QString apps =
            Gdbus({QStringLiteral("--address"), bus, QStringLiteral("--dest"),
                   QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("--object-path"),
                   QStringLiteral("/org/a11y/atspi/accessible/root"), QStringLiteral("--method"),
                   QStringLiteral("org.a11y.atspi.Accessible.GetChildren")});
        app = QRegularExpression(QStringLiteral("'(:[0-9.]+)'")).match(apps).captured(1);
    }
    if (bus.isEmpty() || app.isEmpty())
        return -1;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(list));
    const QString children =
        Gdbus({QStringLiteral("--address"), bus, QStringLiteral("--dest"), app,
               QStringLiteral("--object-path"), path, QStringLiteral("--method"),
               QStringLiteral("org.a11y.atspi.Accessible.GetChildren")});
    return static_cast<int>(children.count(QStringLiteral("/org/a11y/atspi/accessible/")));
}

}  // namespace

int main(int argc, char** argv) {
    int refreshes = 20;
    int files = 3000;
    const bench::Options opts(argc, argv);
    opts.Int("--refreshes", refreshes);
    opts.Int("--files", files);
    bool client = !opts.Flag("--no-client");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    const fs::path dir = fs::temp_directory_path() / ("qar-a11y-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "wav");
    const std::string wav = bench::SmallWav();
    for (int i = 0; i < files; ++i) {
        const std::string stem = "take" + std::to_string(i);
        std::ofstream(dir / "wav" / (stem + ".wav"), std::ios::binary) << wav;
        if (i % 3 == 0)
            std::ofstream(dir / "wav" / (stem + ".mp3"), std::ios::binary) << "ID3";
    }
    {
        qar::QSettingsStore store((dir / "qar.conf").string());
        store.WriteString("Path", "WavFileDir", (dir / "wav").string());
        // The row limit's message box would stop every refresh of a full folder.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        boxes.start(50);
        qar::CQarApp qarApp(store);
        qarApp.InitInstance({});
        qar::CQarView* view = qarApp.View();
        // The bridge finds the accessibility bus asynchronously, over D-Bus.
        QElapsedTimer waited;
        waited.start();
        while (!QAccessible::isActive() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

        client = client && QAccessible::isActive();
        std::printf("a11y_memory_bench: platform %s, accessibility %s, %d files%s\n",
                    qPrintable(QGuiApplication::platformName()),
                    QAccessible::isActive() ? "active" : "NOT active", files,
                    client ? ", a client asks for the list's children after each refresh" : "");
        std::printf("  start: %.1f MB\n", RssMb());
        for (int r = 1; r <= refreshes; ++r) {
            RefreshAndWait(view);
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            const int children = client ? AskForChildren(view) : 0;
            std::printf("  refresh %2d: %d rows, %.1f MB", r, view->model()->rowCount(), RssMb());
            if (client)
                std::printf(" (%d children given)", children);
            std::printf("\n");
            std::fflush(stdout);
        }
        qarApp.MainFrame()->close();
    }
    fs::remove_all(dir);
    return 0;
}
