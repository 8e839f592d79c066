// qar-cli: the window's job on the command line. List a folder, pick the files whose MP3 is
// missing or older (or all), encode them several at a time, write playlists.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/batchencoder.h"
#include "cli/batchscreen.h"
#include "cli/clioptions.h"
#include "cli/errorline.h"
#include "cli/exitstatus.h"
#include "cli/jsonrows.h"
#include "cli/outputtext.h"
#include "cli/rowplan.h"
#include "cli/runoptions.h"
#include "cli/watchrun.h"
#include "core/folderscan.h"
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

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --watch: the settings line, then the watch, which makes the first run itself.
int Watch(const qar::CliOptions& o, const std::string& folder, const std::string& outDir,
          const qar::EngineOptions& options) {
    if (!o.quiet) {
        qar::PrintSettings(stdout, o, options);
        std::fflush(stdout);
    }
    qar::WatchSettings w;
    w.folder = folder;
    w.outDir = outDir;
    w.subdirs = o.subdirs;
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
            std::fputs(qar::CliHelpText(qar::StoredOptions(store)).c_str(), stdout);
            return qar::kExitOk;
        }
        case qar::CliParse::Version:
            std::fputs(qar::CliVersionText().c_str(), stdout);
            return qar::kExitOk;
        case qar::CliParse::Error:
            qar::CliError(error);
            std::fprintf(stderr, "Try 'qar-cli --help'.\n");
            return qar::kExitUsage;
        case qar::CliParse::Run:
            break;
    }
    if (!IsFolder(o.folder)) {
        qar::CliError("not a folder: " + qar::EscapeText(o.folder));
        return qar::kExitUsage;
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
        options = qar::RunOptions(o, qar::StoredOptions(store));
        // A bitrate stored by hand or by an older version may be one MP3 does not have;
        // every encoding would fail on it, so the run stops before it starts.
        if ((encodes || o.dryRun) && !qar::IsMp3Bitrate(options.bitrate)) {
            qar::CliError("the stored bitrate " + std::to_string(options.bitrate) +
                          " is not an MP3 bitrate; give one with -b (--save stores it)");
            return qar::kExitUsage;
        }
        if (o.save) {
            qar::SaveGivenOptions(o, store);
            // The user asked for these to be kept: a run that goes on as if they were would
            // surprise them at the next one.
            if (store.TakeWriteFailure()) {
                qar::CliError("cannot save the settings to " + qar::EscapeText(store.FileName()) +
                              ": the file or its folder cannot be written");
                return qar::kExitFailed;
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
        qar::CliError("cannot enter folder: " + qar::EscapeText(o.folder) +
                      (scan.sourceError != 0 ? ": " + qar::FolderReason(scan.sourceError) : ""));
        return qar::kExitUsage;
    }
    // Files in folders the scan could not read are missing from everything below; each
    // such folder is named and the run does not count as complete.
    for (const qar::UnreadableFolder& f : scan.unreadable)
        qar::CliError("cannot read folder: " + qar::EscapeText(f.path) + ": " +
                      qar::FolderReason(f.error, f.pseudo));
    const int scanStatus = scan.unreadable.empty() ? qar::kExitOk : qar::kExitFailed;
    qar::PathContext context{.source = scan.source,
                             .output = outDir.empty() ? scan.source : outDir,
                             .samedir = outDir.empty(),
                             .anyInput = anyInput};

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
        return written ? scanStatus : qar::kExitFailed;
    }
    if (o.playlist || o.playlistWithWav) {
        const qar::Playlist list = qar::MakePlaylist(scan.rows, context, o.playlistWithWav);
        const qar::PlaylistFile file = qar::WritePlaylistFile(list.text);
        if (!file.ok) {
            qar::CliError("cannot write the playlist: " + qar::EscapeText(file.error));
            return qar::kExitFailed;
        }
        std::printf("%s\n", qar::EscapeText(file.path).c_str());
        if (!qar::OutputWritten())
            return qar::kExitFailed;
        if (list.lines == 0) {
            qar::CliError(qar::kNoMp3FileText);
            return qar::kExitFailed;
        }
        return scanStatus;
    }

    const std::vector<qar::RowPlan> plans = qar::PlanRows(scan.rows, o, context);
    if (o.json) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            qar::PrintJsonRow(scan.rows[i], plans[i], options);
        const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        return written ? scanStatus : qar::kExitFailed;
    }

    std::vector<qar::BatchJob> jobs;
    int skipped = 0;
    int cannotEncode = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const qar::RowPlan& p = plans[i];
        if (!p.inShard)
            continue;
        if (!p.problem.empty()) {
            // A file the selection chose (--all) and cannot encode fails the run and is
            // named; the others are only counted, so that a folder's few odd files are not
            // listed again on every run.
            if (p.chosen && o.all) {
                qar::CliError("skipped: " + qar::EscapeText(p.wav) + ": " + p.problem);
                ++skipped;
            } else {
                ++cannotEncode;
            }
            continue;
        }
        if (!p.chosen)
            continue;
        if (!p.clashWith.empty()) {
            qar::CliError("skipped: " + qar::EscapeText(p.wav) + ": " +
                          qar::EscapeText(p.clashWith) + " is encoded into the same MP3 file " +
                          qar::EscapeText(p.mp3));
            ++skipped;
            continue;
        }
        struct stat st {};
        const std::uint64_t size = stat(p.wav.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 1;
        jobs.push_back({p.wav, p.mp3, scan.rows[i].name, std::max<std::uint64_t>(size, 1)});
    }
    if (cannotEncode > 0 && !o.quiet) {
        qar::CliError(std::to_string(cannotEncode) +
                      (cannotEncode == 1 ? " file cannot be encoded; --list shows it"
                                         : " files cannot be encoded; --list shows them"));
    }
    const int selectStatus = skipped ? qar::kExitFailed : scanStatus;

    if (o.dryRun) {
        if (!o.quiet)
            qar::PrintSettings(stderr, o, options);
        for (const qar::BatchJob& j : jobs)
            std::printf("%s -> %s\n", qar::EscapeText(j.wav).c_str(),
                        qar::EscapeText(j.mp3).c_str());
        return qar::OutputWritten() ? selectStatus : qar::kExitFailed;
    }
    if (jobs.empty()) {
        if (!o.quiet)
            std::printf("nothing to encode\n");
        return selectStatus;
    }
    if (!o.quiet) {
        qar::PrintSettings(stdout, o, options);
        std::fflush(stdout);
    }
    const int filesAtOnce =
        o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    const int r = qar::RunBatch(std::move(jobs), options, filesAtOnce, o.threads, o.quiet);
    return r == qar::kExitOk ? selectStatus : r;
}
