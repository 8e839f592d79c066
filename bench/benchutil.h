// What the benchmarks share: their options, running a program as a child process and
// measuring it, the benchmark's own path (to run itself again as a child), shell quoting,
// medians and a busy input file.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A benchmark's options, "--name value" from argv[first] on: each of Int, Path and Each reads
// the values of its own name (the last one counts), passing over everything else, so that
// options may come in any order.
class Options {
public:
    Options(int argc, char** argv, int first = 1) : m_argc(argc), m_argv(argv), m_first(first) {}

    // Hands every value of name to take, in order.
    void Each(const char* name, const std::function<void(const char*)>& take) const {
        for (int i = m_first; i + 1 < m_argc; ++i) {
            if (std::strcmp(m_argv[i], name) == 0)
                take(m_argv[++i]);
        }
    }
    // A number, raised to least when it is below.
    void Int(const char* name, int& value, int least = INT_MIN) const {
        Each(name, [&](const char* v) { value = std::max(least, std::atoi(v)); });
    }
    void Path(const char* name, std::filesystem::path& value) const {
        Each(name, [&](const char* v) { value = v; });
    }
    // True when name stands alone (it takes no value).
    bool Flag(const char* name) const {
        for (int i = m_first; i < m_argc; ++i) {
            if (std::strcmp(m_argv[i], name) == 0)
                return true;
        }
        return false;
    }

private:
    int m_argc;
    char** m_argv;
    int m_first;
};

// What became of a child's standard output (and, discarded, its standard error).
enum class ChildOutput {
    Inherit,  // the benchmark's own
    Capture,  // into Measure::out
    Discard,  // both streams to /dev/null, as for a program timed alone
};

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time, all threads: steadier than wall time on a
                            // busy machine
    long maxRssKb = 0;
    int status = -1;
    std::string out;  // with ChildOutput::Capture
};

// Runs args (args[0] looked up on PATH unless it holds a slash) as a child process: its wall
// time, CPU time, peak resident memory and exit status.
inline Measure RunChild(const std::vector<std::string>& args,
                        ChildOutput output = ChildOutput::Inherit) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output == ChildOutput::Capture && pipe(pipeFds) != 0)
        return {};
    // The child must not print what is still buffered here.
    std::fflush(stdout);
    Measure m;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (output == ChildOutput::Capture) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
        } else if (output == ChildOutput::Discard) {
            const int null = open("/dev/null", O_WRONLY);
            if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
                _exit(1);
            close(null);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (output == ChildOutput::Capture) {
        close(pipeFds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
            m.out.append(buf, std::size_t(n));
        close(pipeFds[0]);
    }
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

// This program's own path, to run it again as a child.
inline std::string Self() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Quotes a text for /bin/sh.
inline std::string Sh(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What a shell command writes to its standard output.
inline std::string Output(const std::string& cmd) {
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

// The middle of the values (the upper one of the two middles for an even count).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A 44.1 kHz 16-bit stereo WAV of pink noise under a chord: busy enough that the
// psychoacoustic model has work to do. False when sox could not make it.
inline bool MakeBusyWav(const std::string& path, int seconds) {
    const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 " + Sh(path) + " synth " +
                            std::to_string(seconds) +
                            " pinknoise synth sine mix 220 sine mix 277 sine mix 330 vol 0.4";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace bench
