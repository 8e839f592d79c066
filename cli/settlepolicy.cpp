/*
 * Decides when a WAV the watch saw written is ready to encode. Written, Found, Again and Retry
 * enter a path in the pending map with a change time and, when it can be read, a stamp. Settle
 * rechecks each closed path whose settle time has run: a new stamp restarts its wait, a path that
 * is no longer a file is dropped, an unfinished header holds it until its grace time ends, and
 * otherwise it is handed out as whole. NextDeadline says when the next such check or retry is due.
 * A separate retry time, set by RetryLater and cleared by Retried, covers failures that can pass.
 */
#include "cli/settlepolicy.h"

#include <time.h>

#include <algorithm>

#include "cli/wavcomplete.h"

namespace qar {

namespace {

SettlePolicy::Duration ToDuration(double seconds) {
    return std::chrono::duration_cast<SettlePolicy::Duration>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

WatchClock::TimePoint SystemWatchClock::Now() const {
    return std::chrono::steady_clock::now();
}

std::int64_t SystemWatchClock::WallNs() const {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    // 2 s and 5 ns give 2000000005.
    return std::int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec;
}

SettlePolicy::SettlePolicy(const WatchClock& clock, double settleSeconds, double retrySeconds)
    : m_clock(clock),
      m_settle(ToDuration(settleSeconds)),
      m_grace(ToDuration(std::max(60.0, 12 * settleSeconds))),
      m_retryAfter(ToDuration(retrySeconds)) {}

void SettlePolicy::Written(const std::string& path, bool open, bool force) {
    Pending& p = m_pending[path];
    p.open = open;
    // Force, once set, stays until the file is taken.
    p.force = p.force || force;
    p.changed = m_clock.Now();
    p.graceEnds = {};
    p.scanned = false;
    // An open file's stamp is not taken; while none is known, Settle first records one and waits
    // another settle time.
    p.stampKnown = !open && StampOf(path, p.stamp);
}

void SettlePolicy::Found(const std::string& path, const Stamp& stamp, bool force) {
    Pending& p = m_pending[path];
    p.stamp = stamp;
    p.stampKnown = true;
    p.force = force;
    p.scanned = true;
    const std::int64_t ageNs = m_clock.WallNs() - stamp.mtimeNs;
    // The file's age, clamped between zero and the settle time, back-dates its change: with a 2 s
    // settle, a file written 0.5 s ago waits 1.5 s more, and one written an hour ago is due at
    // once.
    const Duration age = std::chrono::nanoseconds(std::clamp<std::int64_t>(
        ageNs, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(m_settle).count()));
    p.changed = m_clock.Now() - age;
}

void SettlePolicy::Again(const std::string& path) {
    Pending& p = m_pending[path];
    p.force = true;
    p.changed = m_clock.Now();
}

void SettlePolicy::Retry(const std::string& path) {
    Pending& p = m_pending[path];
    p.force = true;
    p.retry = true;
    // Back-dated by a whole settle time so the next Settle looks at it at once; with the stamp
    // taken now, an unchanged file goes straight to its header check.
    p.changed = m_clock.Now() - m_settle;
    p.stampKnown = StampOf(path, p.stamp);
}

void SettlePolicy::EventsLost() {
    for (auto& [path, p] : m_pending) {
        p.open = false;
        // With no stamp known and the change time reset, a file with no further events needs two
        // quiet settle times before it can be taken.
        p.stampKnown = false;
        p.changed = m_clock.Now();
    }
}

void SettlePolicy::Forget(const std::string& path) {
    m_pending.erase(path);
    // Also forgotten as named unfinished, so a new file at that path is named again.
    m_unfinishedNamed.erase(path);
}

bool SettlePolicy::Waits(const std::string& path) const {
    return m_pending.count(path) > 0;
}

void SettlePolicy::RetryLater() {
    // An earlier retry time already set is kept, not postponed.
    m_retryAt = std::min(m_retryAt, m_clock.Now() + m_retryAfter);
}

bool SettlePolicy::RetryDue() const {
    return m_clock.Now() >= m_retryAt;
}

void SettlePolicy::Retried() {
    // max means no retry waits: RetryDue is false and NextDeadline ignores it.
    m_retryAt = TimePoint::max();
}

SettlePolicy::TimePoint SettlePolicy::NextDeadline() const {
    TimePoint next = m_retryAt;
    for (const auto& [path, p] : m_pending) {
        if (!p.open)
            next = std::min(next, std::max(p.changed + m_settle, p.graceEnds));
    }
    return next;
}

std::vector<SettlePolicy::Outcome> SettlePolicy::Settle() {
    const TimePoint now = m_clock.Now();
    std::vector<Outcome> outcomes;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const std::string& path = it->first;
        Pending& p = it->second;
        if (p.open || now < p.changed + m_settle || now < p.graceEnds) {
            ++it;
            continue;
        }
        Stamp stamp;
        // A stamp that cannot be read means the path is no longer a regular file.
        if (!StampOf(path, stamp)) {
            outcomes.push_back({Outcome::Kind::NotAFile, path, {}});
            it = m_pending.erase(it);
            continue;
        }
        // A stamp that differs from the last one restarts the wait, so a whole file needs the same
        // stamp a full settle time apart.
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
            const auto age = std::chrono::nanoseconds(m_clock.WallNs() - stamp.mtimeNs);
            // One found by a look (at the start, say) that no one holds open for writing is
            // taken as a normal run takes it.
            if (age < m_grace && !(p.scanned && !OpenForWriting(path))) {
                // insert reports Unfinished only the first time, until Taken or Forget clears the
                // name.
                if (m_unfinishedNamed.insert(path).second)
                    outcomes.push_back({Outcome::Kind::Unfinished, path, stamp});
                // The wait ends when the file's age reaches the grace time: with 60 s of grace and
                // a file 20 s old, that is 40 s from now; a future modification time counts as age
                // zero.
                p.graceEnds = now + std::chrono::duration_cast<Duration>(
                                        m_grace - std::max(age, std::chrono::nanoseconds(0)));
                ++it;
                continue;
            }
        }
        // The entry is erased, so a later write needs a new Written before the file is waited on
        // again.
        outcomes.push_back({Outcome::Kind::Whole, path, stamp, p.force, p.retry});
        it = m_pending.erase(it);
    }
    return outcomes;
}

}  // namespace qar
