// Listing benchmark: `qar-cli --list` on folders of 3000 and 20,000 WAV files against a
// minimal program that only lists the folder and reads the first 64 bytes of each file (this
// program started again with --minimal), and the system calls qar-cli makes per file
// (counted by `strace -c` when strace is installed). Prints figures; asserts nothing.
//
//   list_bench QAR_CLI [--runs N] [--files N] [--baseline OTHER_QAR_CLI]
//   list_bench --minimal DIR
//
// --files measures one size instead of both; --baseline measures a second qar-cli (an older
// build, say) on the same folders.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "smallwav.h"

namespace fs = std::filesystem;

namespace {

// The floor: list the folder, read 64 bytes of every .wav entry.
int MinimalList(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d)
        return 1;
    long total = 0;
    char buf[64];
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".wav") != 0)
            continue;
        const int fd = open((folder + "/" + name).c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        total += read(fd, buf, sizeof buf);
        close(fd);
    }
    closedir(d);
    std::printf("%ld\n", total);
    return 0;
}

// Runs a program as its own process, as a user would, output discarded.
double TimeChild(const std::vector<std::string>& args) {
    return bench::RunChild(args, bench::ChildOutput::Discard).seconds;
}

// System calls of one `QAR_CLI --list DIR` per WAV file, from `strace -f -c`; -1 when strace
// cannot be run.
double SyscallsPerFile(const std::string& cli, const fs::path& dir, int files) {
    const fs::path out = dir.parent_path() / "strace.txt";
    const std::string cmd = "strace -f -c -o " + bench::Sh(out.string()) + " " + bench::Sh(cli) +
                            " --list " + bench::Sh(dir.string()) + " >/dev/null 2>&1";
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0)
        return -1;
    // The summary's last line: "% time, seconds, usecs/call, calls, errors (may be blank),
    // total": the calls are its fourth field.
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find("total") != std::string::npos)
            last = line;
    }
    double pct = 0, secs = 0;
    long usecs = 0, calls = 0;
    if (std::sscanf(last.c_str(), "%lf %lf %ld %ld", &pct, &secs, &usecs, &calls) != 4)
        return -1;
    return double(calls) / files;
}

// A folder of count WAV files, a third of them with an MP3 beside them, as in a half-encoded
// folder.
fs::path MakeFolder(const fs::path& root, int count) {
    const fs::path dir = root / std::to_string(count);
    fs::create_directories(dir);
    const std::string wav = bench::SmallWav();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "take%05d.wav", i);
        std::ofstream(dir / name, std::ios::binary) << wav;
        if (i % 3 == 0) {
            std::snprintf(name, sizeof name, "take%05d.mp3", i);
            std::ofstream(dir / name) << "x";
        }
    }
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--minimal")
        return MinimalList(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: list_bench QAR_CLI [--runs N] [--files N] [--baseline QAR_CLI]\n");
        return 2;
    }
    std::vector<std::string> clis = {argv[1]};
    int runs = 7;
    std::vector<int> sizes = {3000, 20000};
    const bench::Options opts(argc, argv, 2);
    opts.Int("--runs", runs, 1);
    opts.Each("--files", [&](const char* v) { sizes = {std::max(1, std::atoi(v))}; });
    opts.Each("--baseline", [&](const char* v) { clis.push_back(v); });
    const fs::path root = fs::temp_directory_path() / "qar-list-bench";
    fs::remove_all(root);
    fs::create_directories(root / "config");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const std::string self = bench::Self();
    std::printf("WAV files, a third with an MP3 beside them; median wall time of %d runs\n", runs);
    for (const int files : sizes) {
        const fs::path dir = MakeFolder(root, files);
        for (const std::string& cli : clis)
            TimeChild({cli, "--list", dir.string()});  // warm the cache
        std::vector<std::vector<double>> tCli(clis.size());
        std::vector<double> tMin;
        for (int r = 0; r < runs; ++r) {
            for (std::size_t c = 0; c < clis.size(); ++c)
                tCli[c].push_back(TimeChild({clis[c], "--list", dir.string()}));
            tMin.push_back(TimeChild({self, "--minimal", dir.string()}));
        }
        const double minimal = bench::Median(tMin);
        std::printf("%6d files: minimal lister %7.1f ms\n", files, minimal * 1000);
        for (std::size_t c = 0; c < clis.size(); ++c) {
            const double t = bench::Median(tCli[c]);
            const double calls = SyscallsPerFile(clis[c], dir, files);
            std::printf("%6d files: %s --list %7.1f ms, ratio %.2f", files, clis[c].c_str(),
                        t * 1000, t / minimal);
            if (calls >= 0)
                std::printf(", %.2f system calls per file\n", calls);
            else
                std::printf(" (no strace: system calls not counted)\n");
        }
        fs::remove_all(dir);
    }
    fs::remove_all(root);
    return 0;
}
