// When a file the watch saw written counts as whole: quiet for the settle time and closed by
// its writer, with a header that agrees with its length, or one that never comes to agree
// once it has stayed unchanged for the grace time; and when failures that can pass are tried
// again. The time comes from a clock the owner gives, so that a test can set it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/filestamp.h"

namespace qar {

// The watch's time: the steady clock its waits are measured on, and the time of day that
// files' modification times are stamped with.
class WatchClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    virtual TimePoint Now() const = 0;
    // Nanoseconds since the epoch, as a file's modification time counts them.
    virtual std::int64_t WallNs() const = 0;
};

class SystemWatchClock final : public WatchClock {
public:
    TimePoint Now() const override;
    std::int64_t WallNs() const override;
};

class SettlePolicy {
public:
    using TimePoint = WatchClock::TimePoint;
    using Duration = std::chrono::steady_clock::duration;

    // settleSeconds: how long a closed file must stay unchanged; retrySeconds: how long after
    // a failure that can pass its file is tried again at the latest.
    SettlePolicy(const WatchClock& clock, double settleSeconds, double retrySeconds);

    // The time a closed file whose header never comes to agree with its length waits,
    // counted from its last change, before it is taken as it is.
    Duration Grace() const { return m_grace; }

    // An event: the file was written or closed (open: its writer still holds it). force: it
    // is taken whatever its MP3's date (--all, or another recording moved in).
    void Written(const std::string& path, bool open, bool force);
    // Found by a look at its folder, as stamp shows it: its modification time says how long
    // ago it was written, so a file finished before the watch began is taken at once.
    void Found(const std::string& path, const Stamp& stamp, bool force);
    // It changed while it was encoded, and no event says so (a polled folder): looked at
    // afresh from now, taken whatever its MP3's date.
    void Again(const std::string& path);
    // It failed for a reason that can pass: tried again at once, as it is now.
    void Retry(const std::string& path);
    // Events were lost: whether files are still open is not known any more; their settle
    // time and header decide.
    void EventsLost();
    // The file is gone: what is known of it ends with it.
    void Forget(const std::string& path);
    // Whether the file waits to settle.
    bool Waits(const std::string& path) const;

    // A failure that can pass: the failed files are tried again a retry time from now at the
    // latest.
    void RetryLater();
    bool RetryDue() const;
    // The files that failed were tried again; each that fails again sets the next time.
    void Retried();

    // When the next file's wait or the next retry is over; TimePoint::max() when nothing
    // waits for time (only for its writer, or for nothing at all).
    TimePoint NextDeadline() const;

    struct Outcome {
        enum class Kind {
            Whole,       // its wait is over: it is taken, and waits no more
            NotAFile,    // no longer a regular file: it waits no more
            Unfinished,  // its header does not agree with its length yet: said once
        };
        Kind kind;
        std::string path;
        Stamp stamp;
        bool force = false;
        bool retry = false;
    };
    // The files whose wait is over now, in the order of their paths.
    std::vector<Outcome> Settle();
    // A whole file was dealt with: named as unfinished again if it ever is.
    void Taken(const std::string& path) { m_unfinishedNamed.erase(path); }

private:
    struct Pending {
        Stamp stamp;
        bool stampKnown = false;
        bool open = false;   // a writer has it open: wait for it to close the file
        bool force = false;  // taken whatever the MP3's date (--all, or another recording)
        bool retry = false;  // tried again after a failure that can pass
        // Found by a look at its folder (at the start, after lost events, after a mount),
        // not by an event: whether its writer closed it is not known from the events.
        bool scanned = false;
        TimePoint changed;
        // A closed file whose header never came to agree with its length is taken as it is
        // once it has stayed unchanged for the grace time: not before this.
        TimePoint graceEnds;
    };

    const WatchClock& m_clock;
    Duration m_settle;
    Duration m_grace;
    Duration m_retryAfter;
    std::map<std::string, Pending> m_pending;
    std::set<std::string> m_unfinishedNamed;
    TimePoint m_retryAt = TimePoint::max();
};

}  // namespace qar
