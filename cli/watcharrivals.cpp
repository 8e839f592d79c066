// What becomes of a file once it is whole: whether it is wanted, whether it can be encoded,
// which file owns its MP3; and how long each file waits before it counts as whole.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "cli/outputtext.h"
#include "cli/watchlines.h"
#include "cli/watchstate.h"
#include "cli/wavcomplete.h"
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
    if (m_pending.count(path))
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
    Pending& p = m_pending[path];
    p.stamp = stamp;
    p.stampKnown = true;
    p.force = force;
    p.scanned = true;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const std::int64_t ageNs =
        std::int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec - stamp.mtimeNs;
    const Clock::duration age = std::chrono::nanoseconds(std::clamp<std::int64_t>(
        ageNs, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(m_settle).count()));
    p.changed = Clock::now() - age;
}

void WatchRun::NameNotAFile(const std::string& path) {
    const std::string why = NotAFile(path);
    if (!why.empty() && m_notAFileNamed.insert(path).second)
        Complain("cannot encode: " + EscapeText(path) + ": " + why);
}

void WatchRun::Settle(Clock::time_point now) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::string& path = it->first;
        Pending& p = it->second;
        if (p.open || now < p.changed + m_settle || now < p.graceEnds) {
            ++it;
            continue;
        }
        Stamp stamp;
        if (!StampOf(path, stamp)) {
            NameNotAFile(path);
            it = m_pending.erase(it);
            continue;
        }
        if (!p.stampKnown || !(stamp == p.stamp)) {
            p.stamp = stamp;
            p.stampKnown = true;
            p.changed = now;
            p.graceEnds = {};
            ++it;
            continue;
        }
        // Quiet for the whole settle time and closed: whole when its header says so. One
        // whose header never comes to agree (its recorder crashed, or a program wrote it to
        // a pipe) is taken as it is once it has stayed so for the grace time, counted from
        // its last change, as a normal run takes it.
        if (CheckWavLength(path) == WavLength::Unfinished) {
            timespec wall{};
            clock_gettime(CLOCK_REALTIME, &wall);
            const auto age = std::chrono::nanoseconds(std::int64_t(wall.tv_sec) * 1000000000 +
                                                      wall.tv_nsec - stamp.mtimeNs);
            // One found by a look (at the start, say) that no one holds open for writing is
            // taken as a normal run takes it.
            if (age < m_grace && !(p.scanned && !OpenForWriting(path))) {
                if (m_unfinishedNamed.insert(path).second)
                    Say("waiting: " + EscapeText(path) +
                        ": the sizes in its header do not match its length yet (still being "
                        "written, or cut short); taken as it is if it stays unchanged for " +
                        FormatSeconds(std::chrono::duration<double>(m_grace).count()) + " s");
                p.graceEnds = now + std::chrono::duration_cast<Clock::duration>(
                                        m_grace - std::max(age, std::chrono::nanoseconds(0)));
                ++it;
                continue;
            }
        }
        const WavCheck check = CheckWavFile(path, m_context.anyInput);
        if (check != WavCheck::Ok) {
            const auto refused = m_refused.find(path);
            if (refused == m_refused.end() || !(refused->second == stamp)) {
                const char* why = WavCheckMessage(check);
                Complain("cannot encode: " + EscapeText(path) + ": " +
                         (why ? why : "cannot read the WAV header"));
                m_refused[path] = stamp;
            }
            it = m_pending.erase(it);
            continue;
        }
        if (Wanted(path, stamp, p.force)) {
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
            if (job == plan.jobs.end()) {
                it = m_pending.erase(it);
                continue;
            }
            const std::string mp3 = job->mp3;
            m_queue.push_back(
                {{path, mp3, name, std::max<std::uint64_t>(stamp.size, 1)}, stamp, p.retry});
        }
        m_unfinishedNamed.erase(path);
        it = m_pending.erase(it);
    }
}

// The plan of a file that is whole and of the others that may give its MP3 file. Folders are
// asked afresh each time: a watch outlives the drives plugged in while it runs.
EncodePlan WatchRun::PlanArrival(const std::string& name) const {
    const std::vector<std::string> sources = SourcesLike(m_context, name);
    std::vector<PlanRow> rows;
    for (std::size_t i = 0; i < sources.size(); ++i)
        rows.push_back({sources[i], true, int(i)});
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
