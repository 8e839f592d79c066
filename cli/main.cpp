// qar-cli: the window's job on the command line. List a folder, pick the files whose MP3 is
// missing or older (or all), encode them several at a time, write playlists.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/batchencoder.h"
#include "cli/clioptions.h"
#include "cli/outputtext.h"
#include "cli/progressline.h"
#include "cli/stopsignals.h"
#include "cli/watchrun.h"
#include "core/automark.h"
#include "core/encodeplan.h"
#include "core/folderscan.h"
#include "core/formatcheck.h"
#include "core/pathrules.h"
#include "core/playlist.h"
#include "core/programfolder.h"
#include "core/sourcefolder.h"
#include "core/statusformat.h"
#include "engine/encodeargs.h"
#include "settings/optionsettings.h"
#include "settings/qsettingsstore.h"
#include "settings/settingskeys.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
constexpr int kRefreshMs = 200;
const int kBatchDoneSignal = SIGUSR1;

void Error(const std::string& text) {
    std::fprintf(stderr, "qar-cli: %s\n", text.c_str());
}

// Flushes standard output; false, with a message, when what was printed could not all be
// written (a full disk, a closed pipe): a list cut short must not pass for a whole one.
bool OutputWritten() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    Error(std::string("cannot write the output") +
          (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int TerminalWidth() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

qar::EngineOptions StoredOptions(const qar::SettingsStore& store) {
    const qar::ViewSettings stored = qar::LoadViewSettings(store);
    qar::EngineOptions e;
    e.bitrate = stored.options.bitrate;
    e.quickmode = stored.options.quickmode;
    e.stereo = stored.options.stereo;
    e.vbr = stored.options.vbr;
    e.bitcut = stored.options.bitcut;
    e.mmx = stored.options.mmx;
    e.input = stored.options.input;
    return e;
}

// The options of this run: stored ones, overridden by the command line.
qar::EngineOptions RunOptions(const qar::CliOptions& o, const qar::EngineOptions& stored) {
    qar::EngineOptions e = stored;
    e.bitrate = o.bitrate.value_or(stored.bitrate);
    e.quickmode = o.quickmode.value_or(stored.quickmode);
    e.stereo = o.stereo.value_or(stored.stereo);
    e.vbr = o.vbr.value_or(stored.vbr);
    e.bitcut = o.bitcut.value_or(stored.bitcut);
    e.input = o.input.value_or(stored.input);
    return e;
}

// --save: the options given become the stored defaults.
void SaveGivenOptions(const qar::CliOptions& o, qar::SettingsStore& store) {
    using namespace qar;
    if (o.bitrate)
        store.WriteInt(kSectionOption, kKeyBitrate, *o.bitrate);
    if (o.quickmode)
        store.WriteInt(kSectionOption, kKeyQuickmode, *o.quickmode);
    if (o.stereo)
        store.WriteInt(kSectionOption, kKeyStereo, *o.stereo);
    if (o.vbr)
        store.WriteInt(kSectionOption, kKeyVbr, *o.vbr);
    if (o.bitcut)
        store.WriteInt(kSectionOption, kKeyBitcut, *o.bitcut);
    if (o.input)
        SaveInput(store, *o.input);
}

// The settings in force, as the status window's settings line shows them, with the bit
// saving that variable bitrate adds; and, when -b was given with variable bitrate on, what
// -b then means, since it is easily taken for a constant bitrate.
// Normal mode always encodes with variable bitrate (level 1 unless one is set), so the line
// says so as the status window's does. Its words follow the window's language rule.
void PrintSettings(std::FILE* out, const qar::CliOptions& o, const qar::EngineOptions& e) {
    const int level = qar::EffectiveVbrLevel(e);
    const qar::StatusWords words =
        qar::SettingsWords(std::getenv("QAR_LANG"), std::getenv("LC_ALL"),
                           std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    std::string line =
        qar::SettingsLine(level != 0 ? -e.bitrate : e.bitrate, level, e.stereo, e.quickmode, words);
    if (level != 0)
        line += ", bit saving " + qar::OptionValueName("--bitcut", e.bitcut);
    if (e.input != 0)
        line += ", input any (other rates converted, more than two channels folded to stereo)";
    std::fprintf(out, "settings: %s\n", line.c_str());
    if (level == 0 || !o.bitrate)
        return;
    if (e.vbr != 0) {
        std::fprintf(out,
                     "note: variable bitrate (level %d) is on, so -b %d is the highest bitrate "
                     "it may use, not a constant one; add --vbr off for a constant %d kbit/s\n",
                     e.vbr, e.bitrate, e.bitrate);
    } else {
        std::fprintf(out,
                     "note: normal mode always encodes with variable bitrate (level 1), so -b %d "
                     "is the highest bitrate it may use; --mode quality or --mode speed with "
                     "--vbr off gives a constant %d kbit/s\n",
                     e.bitrate, e.bitrate);
    }
}

// The failure of one job, naming the WAV file once: the library's reason often names it
// already.
std::string FailureText(const qar::BatchJob& job, const std::string& reason) {
    if (reason.find(job.wav) != std::string::npos || reason.find(job.mp3) != std::string::npos)
        return "failed: " + qar::EscapeText(reason);
    return "failed: " + qar::EscapeText(job.wav) + ": " + qar::EscapeText(reason);
}

int Encode(std::vector<qar::BatchJob> jobs, const qar::EngineOptions& options, int threads,
           int threadsPerFile, bool quiet) {
    // Ctrl-C and SIGTERM are taken by this thread alone, in its wait loop; the encoding
    // threads inherit the blocked mask.
    sigset_t stopSignals = qar::BlockStopSignals();

    qar::BatchEncoder batch(std::move(jobs), options, threads, threadsPerFile);
    // The end of the batch wakes the wait below at once instead of at the next tick.
    sigaddset(&stopSignals, kBatchDoneSignal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const pthread_t waiter = pthread_self();
    batch.SetOnFinished([waiter] { pthread_kill(waiter, kBatchDoneSignal); });
    if (!batch.Start()) {
        Error("out of memory");
        return kExitFailed;
    }
    const bool tty = !quiet && isatty(STDOUT_FILENO);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<bool> reported(batch.Jobs().size(), false);
    bool interrupted = false;
    bool outputLost = false;  // standard output went away (a closed pipe): stop as for Ctrl-C
    auto reportEnded = [&](bool final) {
        const std::vector<qar::JobResult> results = batch.Results();
        for (size_t i = 0; i < results.size(); ++i) {
            if (reported[i])
                continue;
            const qar::JobResult& r = results[i];
            const qar::BatchJob& j = batch.Jobs()[i];
            if (r.state == qar::JobState::Done) {
                if (!quiet && !tty && !outputLost)
                    std::printf("encoded %s -> %s\n", qar::EscapeText(j.wav).c_str(),
                                qar::EscapeText(j.mp3).c_str());
                // What the MP3 holds differs from what the recording was meant to hold:
                // said even with -q, as a failure would be.
                for (const std::string& line : qar::ResultWarnings(j, r)) {
                    if (tty)
                        std::printf("\r\033[K");
                    Error("warning: " + line);
                }
                for (const std::string& line : qar::ResultNotes(j, r)) {
                    if (quiet || outputLost)
                        break;
                    if (tty)
                        std::printf("\r\033[K");
                    std::printf("note: %s\n", line.c_str());
                }
                // Tags the MP3 could not carry whole: said even with -q, as above.
                for (std::size_t at = 0, end; (end = r.notes.find('\n', at)) != std::string::npos;
                     at = end + 1) {
                    if (tty)
                        std::printf("\r\033[K");
                    Error("warning: " + qar::EscapeText(j.wav) + ": " +
                          qar::EscapeText(r.notes.substr(at, end - at)));
                }
            } else if (r.state == qar::JobState::Failed) {
                if (tty)
                    std::printf("\r\033[K");
                Error(FailureText(j, r.error));
            } else if (!(final && r.state == qar::JobState::Stopped)) {
                continue;
            }
            reported[i] = true;
        }
        std::fflush(stdout);
    };
    for (;;) {
        const bool finished = batch.WaitFinished(0);
        if (!finished) {
            timespec wait{0, kRefreshMs * 1000000L};
            const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
            if (sig > 0 && sig != kBatchDoneSignal && !interrupted) {
                interrupted = true;
                batch.Stop();
                if (tty)
                    std::printf("\r\033[K");
                Error("stopping: unfinished MP3 files are removed, finished ones kept");
            }
        }
        reportEnded(finished);
        if (!outputLost && std::ferror(stdout)) {
            outputLost = true;
            batch.Stop();
            Error("standard output is closed: stopping; unfinished MP3 files are removed");
        }
        if (tty && !outputLost) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf(
                "\r\033[K%s",
                qar::FormatProgressLine(batch.Progress(), elapsed, TerminalWidth() - 1).c_str());
            std::fflush(stdout);
        }
        if (finished)
            break;
    }
    if (tty && !outputLost)
        std::printf("\n");
    const qar::BatchProgress p = batch.Progress();
    if (!quiet && !outputLost) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%d of %d files encoded in %s\n", p.done, p.total,
                    qar::FormatClock(elapsed).c_str());
    }
    if (interrupted)
        return kExitInterrupted;
    return p.done == p.total && !outputLost ? kExitOk : kExitFailed;
}

// What one row of the list comes to in this run.
struct RowPlan {
    std::string wav, mp3;
    std::string problem;  // why it cannot be encoded; empty when it can
    bool chosen = false;  // the selection (--all, or the automatic marking) took it
    bool inShard = true;
    std::string clashWith;  // the WAV of an earlier row encoded into the same MP3 file
    bool Encodes() const { return inShard && chosen && problem.empty() && clashWith.empty(); }
};

// Why a source cannot be encoded, in qar-cli's words: the format check's message, what the
// system says when the file cannot be opened at all (no permission, say), which the user can
// act on, or the library's own reason for a header it refuses (an impossible sample rate, no
// format chunk).
std::string ProblemText(qar::WavCheck check, int sysError, const std::string& wav, bool anyInput) {
    if (const char* why = qar::WavCheckMessage(check))
        return why;
    if (sysError != 0)
        return std::strerror(sysError);
    return qar::UnreadableReason(wav, anyInput);
}

// Why a file that passes the format check still cannot be encoded: it holds no sound. Other
// faults the library finds are left to the encoding, which names them.
std::string NoSoundProblem(const std::string& wav, bool anyInput) {
    char reason[256];
    if (vadav_sound_problem(wav.c_str(), anyInput ? 1 : 0, reason, int(sizeof reason)) != 2)
        return "";
    return reason;
}

std::vector<RowPlan> PlanRows(const std::vector<qar::FileRow>& rows, const qar::CliOptions& o,
                              const qar::PathContext& context) {
    int shardIndex = 1, shardCount = 1;
    if (!o.shard.empty())
        qar::ParseShard(o.shard, shardIndex, shardCount);
    // One listing per folder resolves every MP3 name that differs only in case.
    qar::CaseInsensitiveNames names;
    std::vector<RowPlan> plans(rows.size());
    std::vector<qar::PlanRow> planRows(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowPlan& p = plans[i];
        // Shards split the rows, not the chosen jobs: a shard that has already written
        // its MP3 files must not shift what the others take.
        p.inShard = int(i % std::size_t(shardCount)) == shardIndex - 1;
        p.wav = qar::GetWavPath(context, rows[i].name);
        p.mp3 = qar::GetMp3Path(context, rows[i].name, names);
        if (p.inShard)
            p.chosen = o.all || qar::AutoMarkFor(rows[i].name, qar::kMarkUnmarked, context,
                                                 names) == qar::kMarkMarked;
        planRows[i] = {rows[i].name, p.inShard && p.chosen, int(i)};
    }
    // The plan sees the whole list, whatever the shard, so that two shards never both write
    // one MP3 file, and a file's owner is the same on every run.
    qar::FolderCaseProbe caseProbe;
    const qar::EncodePlan plan = qar::PlanEncodeJobs(planRows, context, names, caseProbe);
    std::vector<bool> planned(rows.size(), false);
    for (const qar::RefusedRow& r : plan.refused) {
        RowPlan& p = plans[r.index];
        planned[r.index] = true;
        if (r.why == qar::PlanRefusal::SameMp3) {
            p.clashWith = r.owner;
        } else {
            const char* why = qar::RefusalMessage(r.why);
            p.problem =
                why ? why
                    : ProblemText(qar::WavCheck::Unreadable, r.sysError, p.wav, context.anyInput);
        }
    }
    for (const qar::PlannedJob& j : plan.jobs) {
        planned[j.index] = true;
        // A file that holds no sound would give an MP3 of nothing.
        plans[j.index].problem = NoSoundProblem(plans[j.index].wav, context.anyInput);
    }
    // The rows the plan did not look at still say whether they can be encoded: counted in
    // this shard, shown by --json.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowPlan& p = plans[i];
        if (planned[i] || !(p.inShard || o.json))
            continue;
        const qar::WavCheck check = qar::CheckWavFile(p.wav, context.anyInput);
        if (check != qar::WavCheck::Ok)
            p.problem = ProblemText(check, qar::OpenError(p.wav), p.wav, context.anyInput);
        else if (o.json)
            p.problem = NoSoundProblem(p.wav, context.anyInput);
    }
    return plans;
}

// The bitrate an encoding of the file would use: the asked one, or the highest its MP3's
// sample rate can carry; 0 when the file's rate is not known.
int BitrateFor(const std::string& wav, bool anyInput, int kbps) {
    int rate = 0, bits = 0, channels = 0, format = 0;
    if (readWavInfo(wav.c_str(), &rate, &bits, &channels, &format) != 0 && anyInput)
        vadav_read_sound_info(wav.c_str(), &rate, nullptr, nullptr, nullptr);
    return rate > 0 ? vadav_bitrate_for(rate, kbps) : 0;
}

void PrintJsonRow(const qar::FileRow& row, const RowPlan& plan, const qar::EngineOptions& options) {
    static const char* const kKeys[qar::kColumnCount] = {"name",     "info",     "size",    "date",
                                                         "mp3_name", "mp3_size", "mp3_date"};
    std::string line = "{";
    for (int c = 0; c < qar::kColumnCount; ++c)
        line += qar::JsonString(kKeys[c]) + ":" + qar::JsonString(row.Text(c)) + ",";
    line += "\"wav\":" + qar::JsonString(plan.wav) + ",\"mp3\":" + qar::JsonString(plan.mp3);
    line += std::string(",\"encodable\":") + (plan.problem.empty() ? "true" : "false");
    line += ",\"problem\":" + (plan.problem.empty() ? "null" : qar::JsonString(plan.problem));
    // What an encoding would use: a rate that cannot carry the asked bitrate gets less.
    const int kbps = plan.problem.empty()
                         ? BitrateFor(plan.wav, options.input == qar::kInputAny, options.bitrate)
                         : 0;
    line += ",\"kbps\":" + (kbps > 0 ? std::to_string(kbps) : std::string("null"));
    line += std::string(",\"encode\":") + (plan.Encodes() ? "true" : "false") + "}\n";
    std::fputs(line.c_str(), stdout);
}

// --watch: the settings line, then the watch, which makes the first run itself.
int Watch(const qar::CliOptions& o, const std::string& folder, const std::string& outDir,
          const qar::EngineOptions& options) {
    if (!o.quiet) {
        PrintSettings(stdout, o, options);
        std::fflush(stdout);
    }
    qar::WatchSettings w;
    w.folder = folder;
    w.outDir = outDir;
    w.tree = o.subdirs;
    w.all = o.all;
    w.quiet = o.quiet;
    w.jobs = o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    w.threadsPerFile = o.threads;
    w.settleSeconds = o.settle;
    w.pollSeconds = o.poll;
    return qar::RunWatch(w, options);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (qar-cli ... | head) must not kill the program in the middle
    // of writing MP3 files; a failed write to standard output is noticed instead.
    std::signal(SIGPIPE, SIG_IGN);
    qar::CliOptions o;
    std::string error;
    switch (qar::ParseCliOptions(argc, argv, o, error)) {
        case qar::CliParse::Help: {
            qar::QSettingsStore store;
            std::fputs(qar::CliHelpText(StoredOptions(store)).c_str(), stdout);
            return kExitOk;
        }
        case qar::CliParse::Version:
            std::fputs(qar::CliVersionText().c_str(), stdout);
            return kExitOk;
        case qar::CliParse::Error:
            Error(error);
            std::fprintf(stderr, "Try 'qar-cli --help'.\n");
            return kExitUsage;
        case qar::CliParse::Run:
            break;
    }
    if (!IsFolder(o.folder)) {
        Error("not a folder: " + qar::EscapeText(o.folder));
        return kExitUsage;
    }
    // Relative paths are settled first, as the file system resolves them (lnk/.. is the
    // folder above the link's target), so the scan and the MP3 paths agree on them.
    const std::string outDir = qar::ResolvePath(o.outDir);
    const std::string folder = qar::ResolvePath(o.folder);
    // The store is read only when it matters: listing stays quick.
    const bool encodes = !(o.list || o.json || o.dryRun || o.playlist || o.playlistWithWav);
    qar::EngineOptions options;
    if (encodes || o.dryRun || o.save || o.json) {
        qar::QSettingsStore store;
        options = RunOptions(o, StoredOptions(store));
        // A bitrate stored by hand or by an older version may be one MP3 does not have;
        // every encoding would fail on it, so the run stops before it starts.
        if ((encodes || o.dryRun) && !qar::IsMp3Bitrate(options.bitrate)) {
            Error("the stored bitrate " + std::to_string(options.bitrate) +
                  " is not an MP3 bitrate; give one with -b (--save stores it)");
            return kExitUsage;
        }
        if (o.save) {
            SaveGivenOptions(o, store);
            // The user asked for these to be kept: a run that goes on as if they were would
            // surprise them at the next one.
            if (store.TakeWriteFailure()) {
                Error("cannot save the settings to " + qar::EscapeText(store.FileName()) +
                      ": the file or its folder cannot be written");
                return kExitFailed;
            }
        }
    } else if (!o.input) {
        // What is listed depends on the input setting, so listing reads that much.
        qar::QSettingsStore store;
        options.input = qar::LoadInput(store);
    } else {
        options.input = *o.input;
    }
    const bool anyInput = options.input == qar::kInputAny;
    if (o.watch)
        return Watch(o, folder, outDir, options);

    // A batch takes every file: the row limit is the window's.
    qar::ScanResult scan = qar::RefreshRows(folder, o.subdirs, qar::kNoRowLimit, anyInput);
    // The scan falls back to the current folder when it cannot enter the one asked for; a
    // batch must not go on to encode whatever happens to be there.
    if (folder.empty() || scan.source != folder) {
        Error("cannot enter folder: " + qar::EscapeText(o.folder) +
              (scan.sourceError != 0 ? ": " + qar::FolderReason(scan.sourceError) : ""));
        return kExitUsage;
    }
    // Files in folders the scan could not read are missing from everything below; each
    // such folder is named and the run does not count as complete.
    for (const qar::UnreadableFolder& f : scan.unreadable)
        Error("cannot read folder: " + qar::EscapeText(f.path) + ": " +
              qar::FolderReason(f.error, f.pseudo));
    const int scanStatus = scan.unreadable.empty() ? kExitOk : kExitFailed;
    qar::PathContext context{scan.source, outDir.empty() ? scan.source : outDir, outDir.empty(),
                             anyInput};

    if (o.list && !o.json) {
        for (const qar::FileRow& row : scan.rows) {
            std::string line;
            for (int c = 0; c < qar::kColumnCount; ++c) {
                line += qar::EscapeText(row.Text(c));
                line += c + 1 < qar::kColumnCount ? '\t' : '\n';
            }
            std::fputs(line.c_str(), stdout);
        }
        const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        return written ? scanStatus : kExitFailed;
    }
    if (o.playlist || o.playlistWithWav) {
        const qar::Playlist list = qar::MakePlaylist(scan.rows, context, o.playlistWithWav);
        const qar::PlaylistFile file = qar::WritePlaylistFile(list.text);
        if (!file.ok) {
            Error("cannot write the playlist: " + qar::EscapeText(file.error));
            return kExitFailed;
        }
        std::printf("%s\n", qar::EscapeText(file.path).c_str());
        if (!OutputWritten())
            return kExitFailed;
        if (list.lines == 0) {
            Error(qar::kNoMp3FileText);
            return kExitFailed;
        }
        return scanStatus;
    }

    const std::vector<RowPlan> plans = PlanRows(scan.rows, o, context);
    if (o.json) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            PrintJsonRow(scan.rows[i], plans[i], options);
        const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        return written ? scanStatus : kExitFailed;
    }

    std::vector<qar::BatchJob> jobs;
    int skipped = 0;
    int cannotEncode = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const RowPlan& p = plans[i];
        if (!p.inShard)
            continue;
        if (!p.problem.empty()) {
            // A file the selection chose (--all) and cannot encode fails the run and is
            // named; the others are only counted, so that a folder's few odd files are not
            // listed again on every run.
            if (p.chosen && o.all) {
                Error("skipped: " + qar::EscapeText(p.wav) + ": " + p.problem);
                ++skipped;
            } else {
                ++cannotEncode;
            }
            continue;
        }
        if (!p.chosen)
            continue;
        if (!p.clashWith.empty()) {
            Error("skipped: " + qar::EscapeText(p.wav) + ": " + qar::EscapeText(p.clashWith) +
                  " is encoded into the same MP3 file " + qar::EscapeText(p.mp3));
            ++skipped;
            continue;
        }
        struct stat st {};
        const std::uint64_t size = stat(p.wav.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 1;
        jobs.push_back({p.wav, p.mp3, scan.rows[i].name, std::max<std::uint64_t>(size, 1)});
    }
    if (cannotEncode > 0 && !o.quiet) {
        Error(std::to_string(cannotEncode) + (cannotEncode == 1
                                                  ? " file cannot be encoded; --list shows it"
                                                  : " files cannot be encoded; --list shows them"));
    }
    const int selectStatus = skipped ? kExitFailed : scanStatus;

    if (o.dryRun) {
        if (!o.quiet)
            PrintSettings(stderr, o, options);
        for (const qar::BatchJob& j : jobs)
            std::printf("%s -> %s\n", qar::EscapeText(j.wav).c_str(),
                        qar::EscapeText(j.mp3).c_str());
        return OutputWritten() ? selectStatus : kExitFailed;
    }
    if (jobs.empty()) {
        if (!o.quiet)
            std::printf("nothing to encode\n");
        return selectStatus;
    }
    if (!o.quiet) {
        PrintSettings(stdout, o, options);
        std::fflush(stdout);
    }
    const int threads =
        o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    const int r = Encode(std::move(jobs), options, threads, o.threads, o.quiet);
    return r == kExitOk ? selectStatus : r;
}
