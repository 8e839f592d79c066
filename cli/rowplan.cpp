#include "cli/rowplan.h"

#include <cstring>

#include "core/automark.h"
#include "core/encodeplan.h"
#include "core/formatcheck.h"
#include "vadav/vadav.h"

namespace qar {

namespace {

// Why a source cannot be encoded, in qar-cli's words: the format check's message, what the
// system says when the file cannot be opened at all (no permission, say), which the user can
// act on, or the library's own reason for a header it refuses (an impossible sample rate, no
// format chunk).
std::string ProblemText(WavCheck check, int sysError, const std::string& wav, bool anyInput) {
    if (const char* why = WavCheckMessage(check))
        return why;
    if (sysError != 0)
        return std::strerror(sysError);
    return UnreadableReason(wav, anyInput);
}

// Why a file that passes the format check still cannot be encoded: it holds no sound. Other
// faults the library finds are left to the encoding, which names them.
std::string NoSoundProblem(const std::string& wav, bool anyInput) {
    char reason[256];
    if (vadav_sound_problem(wav.c_str(), anyInput ? 1 : 0, reason, int(sizeof reason)) != 2)
        return "";
    return reason;
}

}  // namespace

std::vector<RowPlan> PlanRows(const std::vector<FileRow>& rows, const CliOptions& o,
                              const PathContext& context) {
    int shardIndex = 1, shardCount = 1;
    if (!o.shard.empty())
        ParseShard(o.shard, shardIndex, shardCount);
    // One listing per folder resolves every MP3 name that differs only in case.
    CaseInsensitiveNames names;
    std::vector<RowPlan> plans(rows.size());
    std::vector<PlanRow> planRows(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowPlan& p = plans[i];
        // Shards split the rows, not the chosen jobs: a shard that has already written
        // its MP3 files must not shift what the others take.
        p.inShard = int(i % std::size_t(shardCount)) == shardIndex - 1;
        p.wav = GetWavPath(context, rows[i].name);
        p.mp3 = GetMp3Path(context, rows[i].name, names);
        if (p.inShard)
            p.chosen =
                o.all || AutoMarkFor(rows[i].name, kMarkUnmarked, context, names) == kMarkMarked;
        planRows[i] = {.name = rows[i].name, .ticked = p.inShard && p.chosen, .rank = int(i)};
    }
    // The plan sees the whole list, whatever the shard, so that two shards never both write
    // one MP3 file, and a file's owner is the same on every run.
    FolderCaseProbe caseProbe;
    const EncodePlan plan = PlanEncodeJobs(planRows, context, names, caseProbe);
    std::vector<bool> planned(rows.size(), false);
    for (const RefusedRow& r : plan.refused) {
        RowPlan& p = plans[r.index];
        planned[r.index] = true;
        if (r.why == PlanRefusal::SameMp3) {
            p.clashWith = r.owner;
        } else {
            const char* why = RefusalMessage(r.why);
            p.problem =
                why ? why : ProblemText(WavCheck::Unreadable, r.sysError, p.wav, context.anyInput);
        }
    }
    for (const PlannedJob& j : plan.jobs) {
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
        const WavCheck check = CheckWavFile(p.wav, context.anyInput);
        if (check != WavCheck::Ok)
            p.problem = ProblemText(check, OpenError(p.wav), p.wav, context.anyInput);
        else if (o.json)
            p.problem = NoSoundProblem(p.wav, context.anyInput);
    }
    return plans;
}

}  // namespace qar
