// qar-cli --watch: the CPU time an idle watch uses over 60 s (on a tree of 200 folders), and
// the delay from the last write of a WAV file to its encoding starting (the encoder's
// temporary file appearing), against the settle time.
//   bench/watch_bench build/cli/qar-cli [IDLE_SECONDS] [FILES]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "smallwav.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSettleSeconds = 5;  // the default

// CPU time of a process so far, in milliseconds: the scheduler's nanosecond count of each of
// its threads (/proc/PID/stat counts clock ticks of 10 ms, too coarse for an idle watch).
double CpuMs(pid_t pid) {
    double ns = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream f(task.path() / "schedstat");
        double onCpu = 0;
        f >> onCpu;
        ns += onCpu;
    }
    return ns / 1e6;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool WaitFor(const std::string& log, const std::string& what) {
    for (int i = 0; i < 6000; ++i) {
        if (ReadFile(log).find(what) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: watch_bench QAR_CLI [IDLE_SECONDS] [FILES]\n");
        return 2;
    }
    const std::string cli = argv[1];
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int files = argc > 3 ? std::atoi(argv[3]) : 5;
    char tmpl[] = "/tmp/qar-watch-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    const std::string src = root + "/wav";
    const std::string log = root + "/watch.log";
    for (int i = 0; i < 200; ++i)
        fs::create_directories(src + "/day" + std::to_string(i / 20) + "/take" + std::to_string(i));
    WriteFile(log, "");

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(99);
        execl(cli.c_str(), "qar-cli", "--watch", "-r", src.c_str(), nullptr);
        _exit(98);
    }
    if (!WaitFor(log, "watching")) {
        std::fprintf(stderr, "the watch did not start:\n%s", ReadFile(log).c_str());
        kill(pid, SIGKILL);
        return 1;
    }

    // Idle: nothing changes in the tree.
    const double before = CpuMs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double idleMs = CpuMs(pid) - before;
    std::printf(
        "idle watch of 200 folders: %.3f ms CPU in %d s (goal: under 10 ms); %.1f ms "
        "in all since it started\n",
        idleMs, idleSeconds, before + idleMs);

    // Delay: the bench watches for the encoder's temporary file in the same folder.
    const int ifd = inotify_init1(IN_CLOEXEC);
    const std::string folder = src + "/day3/take70";
    inotify_add_watch(ifd, folder.c_str(), IN_CREATE);
    const std::string wav = bench::SmallWav();
    std::vector<double> delays;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".wav";
        WriteFile(folder + "/" + name, wav);
        const Clock::time_point written = Clock::now();
        alignas(inotify_event) char buf[4096];
        bool started = false;
        while (!started) {
            const ssize_t n = read(ifd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const std::string entry = e->len ? e->name : "";
                if (entry.rfind(".f" + std::to_string(i) + ".mp3", 0) == 0)
                    started = true;
            }
        }
        const double delay = std::chrono::duration<double>(Clock::now() - written).count();
        delays.push_back(delay - kSettleSeconds);
        WaitFor(log, "encoded " + folder + "/" + name);
    }
    std::printf(
        "last write to encoding start, past the %g s settle time, over %d files: "
        "median %.0f ms, worst %.0f ms (goal: under 200 ms)\n",
        kSettleSeconds, files, bench::Median(delays) * 1000,
        *std::max_element(delays.begin(), delays.end()) * 1000);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("stopped by SIGTERM: status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    fs::remove_all(root);
    return 0;
}
