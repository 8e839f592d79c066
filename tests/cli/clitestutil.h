// What the qar-cli tests share: WAV files of a given length, bounded waits for an event, and
// qar-cli started as a process of its own with its output in a file.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "argv.h"
#include "testutil.h"

namespace clitest {

// The longest any wait may take: far beyond what a loaded machine needs.
constexpr auto kBound = std::chrono::seconds(120);

// Polls done until it is true (true) or kBound has passed (false).
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A 16-bit stereo sine of s seconds.
inline testutil::WavSpec Seconds(double s, int rate = 44100) {
    testutil::WavSpec w;
    w.sampleRate = rate;
    w.frames = long(rate * s);
    return w;
}

// Starts qar-cli with args on a settings store below home, its words in English and both its
// output streams appended to log (emptied first, so neither writes over the other's lines).
// The process id; the caller waits for it.
inline pid_t StartCli(const testutil::TempDir& home, const std::vector<std::string>& args,
                      const std::string& log) {
    testutil::WriteFile(log, "");
    std::vector<std::string> all = {"qar-cli"};
    all.insert(all.end(), args.begin(), args.end());
    testutil::Argv argv(all);
    const std::string config = home.file("config");
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("QAR_LANG", "en", 1);
        if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(99);
        execv(QAR_CLI, argv.argv());
        _exit(98);
    }
    return pid;
}

}  // namespace clitest
