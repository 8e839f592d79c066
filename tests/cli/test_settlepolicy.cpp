// When the watch counts a file as whole, on a clock the test sets: files on disk are real
// (their header and whether a writer holds them open are read from them), time is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/settlepolicy.h"
#include "clitestutil.h"
#include "testutil.h"

using clitest::Seconds;
using qar::SettlePolicy;
using testutil::TempDir;
using Kind = SettlePolicy::Outcome::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr double kSettleSeconds = 5;
constexpr double kRetrySeconds = 30;
// The grace time that a settle time of 5 s gives: never less than a minute.
constexpr seconds kGrace(60);

// A clock that moves only when told. Its time of day starts at a file's last change, as if
// that file had just been written, or later by the age given.
class SetClock final : public qar::WatchClock {
public:
    explicit SetClock(const std::string& file, milliseconds age = milliseconds(0)) {
        qar::Stamp stamp;
        EXPECT_TRUE(qar::StampOf(file, stamp)) << file;
        m_wallNs = stamp.mtimeNs + std::chrono::nanoseconds(age).count();
    }
    TimePoint Now() const override { return m_now; }
    std::int64_t WallNs() const override { return m_wallNs; }
    void Advance(milliseconds d) {
        m_now += d;
        m_wallNs += std::chrono::nanoseconds(d).count();
    }

private:
    TimePoint m_now = TimePoint(std::chrono::hours(1));
    std::int64_t m_wallNs = 0;
};

// A WAV file as a recorder that crashed (or a program writing to a pipe) leaves it: its
// sizes left at their maximum.
std::string OpenEndedWav() {
    std::string bytes = testutil::WavBytes(Seconds(0.2));
    for (std::size_t at : {std::size_t(4), std::size_t(40)})
        bytes.replace(at, 4, "\xff\xff\xff\xff");
    return bytes;
}

std::vector<Kind> Kinds(const std::vector<SettlePolicy::Outcome>& outcomes) {
    std::vector<Kind> kinds;
    for (const SettlePolicy::Outcome& o : outcomes)
        kinds.push_back(o.kind);
    return kinds;
}

const std::vector<Kind> kNothing;
const std::vector<Kind> kWhole = {Kind::Whole};
const std::vector<Kind> kUnfinished = {Kind::Unfinished};

// However long a file stays quiet, a writer that holds it open may go on writing: a slow
// recorder, or one that patches its header after every block so that the file adds up
// while it grows. Only its close starts the settle time.
TEST(SettlePolicy, FileHeldOpenWaitsForItsWriterHoweverQuiet) {
    TempDir d;
    const std::string wav = d.file("rec.wav");
    testutil::WriteWav(wav, Seconds(0.2));
    SetClock clock(wav);
    SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);

    policy.Written(wav, true, false);
    for (int look = 0; look < 3; ++look) {
        clock.Advance(std::chrono::hours(1));
        EXPECT_EQ(Kinds(policy.Settle()), kNothing) << "look " << look;
    }
    // Nothing to wake up for but the next event.
    EXPECT_EQ(policy.NextDeadline(), SettlePolicy::TimePoint::max());

    policy.Written(wav, false, false);
    EXPECT_EQ(policy.NextDeadline(), clock.Now() + seconds(5));
    clock.Advance(milliseconds(4999));
    EXPECT_EQ(Kinds(policy.Settle()), kNothing);
    clock.Advance(milliseconds(1));
    const std::vector<SettlePolicy::Outcome> taken = policy.Settle();
    ASSERT_EQ(Kinds(taken), kWhole);
    EXPECT_EQ(taken[0].path, wav);
    EXPECT_FALSE(taken[0].force);
    EXPECT_FALSE(policy.Waits(wav));
}

// A closed file that changes (a writer that reopened it, a copy in steps) counts its settle
// time again from the change; one that is no longer a file at the end is let go.
TEST(SettlePolicy, ChangeDuringTheSettleTimeStartsItAgain) {
    TempDir d;
    const std::string wav = d.file("take.wav");
    const std::string gone = d.file("gone.wav");
    testutil::WriteWav(wav, Seconds(0.2));
    testutil::WriteWav(gone, Seconds(0.2));
    SetClock clock(wav);
    SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);

    policy.Written(wav, false, true);
    policy.Written(gone, false, false);
    clock.Advance(milliseconds(3000));
    testutil::WriteWav(wav, Seconds(0.3));
    ASSERT_EQ(unlink(gone.c_str()), 0);
    clock.Advance(milliseconds(2000));
    const std::vector<SettlePolicy::Outcome> first = policy.Settle();
    ASSERT_EQ(Kinds(first), std::vector<Kind>{Kind::NotAFile});
    EXPECT_EQ(first[0].path, gone);
    clock.Advance(milliseconds(4999));
    EXPECT_EQ(Kinds(policy.Settle()), kNothing);
    clock.Advance(milliseconds(1));
    const std::vector<SettlePolicy::Outcome> taken = policy.Settle();
    ASSERT_EQ(Kinds(taken), kWhole);
    EXPECT_TRUE(taken[0].force);
}

// A closed file whose header does not add up is said to wait, once, and taken as it is only
// when it has stayed unchanged for the grace time, counted from its last change.
TEST(SettlePolicy, HeaderThatDoesNotAddUpWaitsForTheGraceTime) {
    TempDir d;
    const std::string wav = d.file("crashed.wav");
    testutil::WriteFile(wav, OpenEndedWav());
    SetClock clock(wav);
    SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);

    policy.Written(wav, false, false);
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(Kinds(policy.Settle()), kUnfinished);
    EXPECT_EQ(policy.NextDeadline(), clock.Now() + kGrace - seconds(5));
    clock.Advance(kGrace - seconds(5) - milliseconds(1));
    EXPECT_EQ(Kinds(policy.Settle()), kNothing);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(Kinds(policy.Settle()), kWhole);

    // Gone, and a new recording under its name: said again.
    policy.Forget(wav);
    testutil::WriteFile(wav, OpenEndedWav());
    const std::int64_t nowNs = clock.WallNs();
    const timespec now{time_t(nowNs / 1000000000), long(nowNs % 1000000000)};
    const timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, wav.c_str(), times, 0), 0);
    policy.Written(wav, false, false);
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(Kinds(policy.Settle()), kUnfinished);
}

// A file found by a look at its folder (at the start, after lost events) has no events to
// say whether it is closed: its modification time says how long it has been quiet, and a
// header that does not add up waits only while some process holds it open for writing.
TEST(SettlePolicy, FileFoundByALookIsTakenAsItsTimeSays) {
    struct Case {
        const char* what;
        bool openEnded;
        bool heldOpen;
        milliseconds age;             // since its last change, when found
        milliseconds wait;            // until it is whole
        std::vector<Kind> meanwhile;  // what a look before then gives
    };
    const Case cases[] = {
        {"written before the watch", false, false, milliseconds(10000), milliseconds(0), {}},
        {"just written", false, false, milliseconds(0), milliseconds(5000), {}},
        {"written 2 s ago", false, false, milliseconds(2000), milliseconds(3000), {}},
        {"cut short, closed", true, false, milliseconds(10000), milliseconds(0), {}},
        {"cut short, still written", true, true, milliseconds(10000), milliseconds(50000),
         kUnfinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string wav = d.file("found.wav");
        if (c.openEnded)
            testutil::WriteFile(wav, OpenEndedWav());
        else
            testutil::WriteWav(wav, Seconds(0.2));
        const int writer = c.heldOpen ? ::open(wav.c_str(), O_WRONLY) : -1;
        SetClock clock(wav, c.age);
        SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);
        qar::Stamp stamp;
        ASSERT_TRUE(qar::StampOf(wav, stamp));

        policy.Found(wav, stamp, false);
        if (c.wait > milliseconds(0)) {
            clock.Advance(c.wait - milliseconds(1));
            EXPECT_EQ(Kinds(policy.Settle()), c.meanwhile);
            EXPECT_TRUE(policy.Waits(wav));
            clock.Advance(milliseconds(1));
        }
        EXPECT_EQ(Kinds(policy.Settle()), kWhole);
        if (writer >= 0)
            ::close(writer);
    }
}

// After lost events whether a writer still holds a file is not known: it must not wait for
// a close that no event will ever tell.
TEST(SettlePolicy, LostEventsLeaveNoFileWaitingForItsWriter) {
    TempDir d;
    const std::string wav = d.file("rec.wav");
    testutil::WriteWav(wav, Seconds(0.2));
    SetClock clock(wav);
    SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);

    policy.Written(wav, true, false);
    policy.EventsLost();
    EXPECT_NE(policy.NextDeadline(), SettlePolicy::TimePoint::max());
    // Its stamp is looked at afresh first, then it settles as any closed file.
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(Kinds(policy.Settle()), kNothing);
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(Kinds(policy.Settle()), kWhole);
}

// Failures that can pass are tried again by the retry time at the latest, a later failure
// never putting the retry off; a file tried again is taken at once.
TEST(SettlePolicy, FailuresThatCanPassAreTriedAgainInTime) {
    TempDir d;
    const std::string wav = d.file("failed.wav");
    testutil::WriteWav(wav, Seconds(0.2));
    SetClock clock(wav);
    SettlePolicy policy(clock, kSettleSeconds, kRetrySeconds);

    EXPECT_FALSE(policy.RetryDue());
    policy.RetryLater();
    const SettlePolicy::TimePoint due = clock.Now() + seconds(30);
    EXPECT_EQ(policy.NextDeadline(), due);
    clock.Advance(milliseconds(10000));
    policy.RetryLater();
    EXPECT_EQ(policy.NextDeadline(), due);
    clock.Advance(milliseconds(19999));
    EXPECT_FALSE(policy.RetryDue());
    clock.Advance(milliseconds(1));
    EXPECT_TRUE(policy.RetryDue());

    policy.Retry(wav);
    policy.Retried();
    EXPECT_FALSE(policy.RetryDue());
    const std::vector<SettlePolicy::Outcome> taken = policy.Settle();
    ASSERT_EQ(Kinds(taken), kWhole);
    EXPECT_TRUE(taken[0].retry);
    EXPECT_TRUE(taken[0].force);
    EXPECT_EQ(policy.NextDeadline(), SettlePolicy::TimePoint::max());
}

}  // namespace
