// What becomes of a file once it is whole: whether it is wanted, whether it can be encoded,
// which file owns its MP3.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "cli/outputtext.h"
#include "cli/watchlines.h"
#include "cli/watchstate.h"
#include "core/automark.h"
#include "core/formatcheck.h"

namespace qar {

// Whether a whole, encodable file is to be encoded: its MP3 is missing or not newer (as in a
// normal run), --all asked for it, or it changed since this watch began encoding it (its MP3
// may be newer than the change yet made from the older content).
bool WatchRun::Wanted(const std::string& path, const Stamp& stamp, bool force) {
    if (force)
        return true;
    const auto encoded = m_encoded.find(path);
    if (encoded != m_encoded.end() && !(encoded->second == stamp))
        return true;
    // A file the encoder cannot take keeps the mark it is given: it is passed on, to be named.
    return AutoMarkFor(RowName(path), kMarkMarked, m_context) == kMarkMarked;
}

// A file found by a scan rather than by an event: its modification time says how long ago it
// was written, so a file finished before the watch began is taken at once.
void WatchRun::Found(const std::string& path, bool force) {
    if (m_policy.Waits(path))
        return;
    Stamp stamp;
    if (!StampOf(path, stamp)) {
        NameNotAFile(path);
        return;
    }
    if (!Wanted(path, stamp, force))
        return;
    const auto encoded = m_encoded.find(path);
    if (encoded != m_encoded.end() && encoded->second == stamp && !force)
        return;
    m_policy.Found(path, stamp, force);
}

void WatchRun::NameNotAFile(const std::string& path) {
    const std::string why = NotAFile(path);
    if (!why.empty() && m_notAFileNamed.insert(path).second)
        Complain("cannot encode: " + EscapeText(path) + ": " + why);
}

void WatchRun::Settle() {
    using Kind = SettlePolicy::Outcome::Kind;
    for (const SettlePolicy::Outcome& o : m_policy.Settle()) {
        const std::string& path = o.path;
        const Stamp& stamp = o.stamp;
        if (o.kind == Kind::NotAFile) {
            NameNotAFile(path);
            continue;
        }
        if (o.kind == Kind::Unfinished) {
            Say("waiting: " + EscapeText(path) +
                ": the sizes in its header do not match its length yet (still being "
                "written, or cut short); taken as it is if it stays unchanged for " +
                FormatSeconds(std::chrono::duration<double>(m_policy.Grace()).count()) + " s");
            continue;
        }
        const WavCheck check = CheckWavFile(path, m_context.anyInput);
        if (check != WavCheck::Ok) {
            const auto refused = m_refused.find(path);
            if (refused == m_refused.end() || !(refused->second == stamp)) {
                const char* why = WavCheckMessage(check);
                Complain("cannot encode: " + EscapeText(path) + ": " +
                         (why ? std::string(why) : UnreadableReason(path, m_context.anyInput)));
                m_refused[path] = stamp;
            }
            continue;
        }
        if (Wanted(path, stamp, o.force)) {
            const std::string name = RowName(path);
            // Two sources that give one MP3 file (a.wav and a.WAV) are planned as a batch
            // plans them: the first in the list's order owns it, the others are named.
            const EncodePlan plan = PlanArrival(name);
            const auto job = std::find_if(plan.jobs.begin(), plan.jobs.end(),
                                          [&](const PlannedJob& j) { return j.name == name; });
            for (const RefusedRow& r : plan.refused) {
                if (r.why == PlanRefusal::SameMp3 && (r.name == name || job != plan.jobs.end()))
                    NameSkipped(r);
            }
            if (job == plan.jobs.end())
                continue;
            const std::string mp3 = job->mp3;
            m_queue.push_back(
                {{path, mp3, name, std::max<std::uint64_t>(stamp.size, 1)}, stamp, o.retry});
        }
        m_policy.Taken(path);
    }
}

// The plan of a file that is whole and of the others that may give its MP3 file. Folders are
// asked afresh each time: a watch outlives the drives plugged in while it runs.
EncodePlan WatchRun::PlanArrival(const std::string& name) const {
    const std::vector<std::string> sources = SourcesLike(m_context, name);
    std::vector<PlanRow> rows;
    for (std::size_t i = 0; i < sources.size(); ++i)
        rows.push_back({.name = sources[i], .ticked = true, .rank = int(i)});
    CaseInsensitiveNames names;
    FolderCaseProbe probe;
    return PlanEncodeJobs(rows, m_context, names, probe);
}

// A file left out for another's MP3 file, named once while it stays as it is.
void WatchRun::NameSkipped(const RefusedRow& r) {
    Stamp stamp;
    if (!StampOf(r.wav, stamp))
        return;
    const auto refused = m_refused.find(r.wav);
    if (refused != m_refused.end() && refused->second == stamp)
        return;
    Complain("skipped: " + EscapeText(r.wav) + ": " + EscapeText(r.owner) +
             " is encoded into the same MP3 file " + EscapeText(r.mp3));
    m_refused[r.wav] = stamp;
}

}  // namespace qar
