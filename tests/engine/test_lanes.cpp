// The engine with several files in flight at once: list order for what is shown, counted and
// reported, the stop, the priority of every worker, and the threads each file gets.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/encodeengine.h"
#include "engine/threadpriority.h"
#include "fakeencoder.h"

namespace {

using enginetest::FakeLibrary;
using enginetest::Notices;
using qar::EncodeEngine;

class LanesTest : public testing::Test {
protected:
    // Declared before the engine so they outlive it and any thread it leaves behind.
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    Notices notices;
    std::mutex shownMutex;
    std::condition_variable shownChanged;
    std::vector<std::string> shown;  // the inputs handed to the files sink
    std::unique_ptr<EncodeEngine> engine;

    void SetUp() override {
        engine = std::make_unique<EncodeEngine>(lib->Factory(lib), EncodeEngine::kStopWait, 2);
        engine->SetPriority(0);
        engine->SetOptions(qar::EngineOptions{128, 0, 1, 0, 0, 0});
        engine->SetFilesSink([this](const std::string& s, const std::string&) {
            std::lock_guard lock(shownMutex);
            shown.push_back(s);
            shownChanged.notify_all();
        });
    }
    void AddJobs(const std::vector<std::string>& names) {
        for (const std::string& n : names)
            engine->AddJob(("/in/" + n + ".wav").c_str(), ("/out/" + n + ".mp3").c_str());
    }
    bool WaitSteps(std::size_t n) {
        return lib->WaitFor([&] { return lib->steps.size() >= n; });
    }
    std::pair<int, int> Counts() {
        int taken = -1, total = -1;
        engine->GetCounts(&taken, &total);
        return {taken, total};
    }
    std::vector<std::string> Shown() {
        std::lock_guard lock(shownMutex);
        return shown;
    }
    bool WaitShown(std::size_t n) {
        std::unique_lock lock(shownMutex);
        return shownChanged.wait_for(lock, std::chrono::seconds(20),
                                     [&] { return shown.size() >= n; });
    }
    bool WaitStepsOf(const std::string& input, std::size_t n) {
        return lib->WaitFor([&] {
            std::size_t k = 0;
            for (const FakeLibrary::Step& s : lib->steps)
                k += s.input == input ? 1 : 0;
            return k >= n;
        });
    }
    // The steps of one input, in the order they ran.
    std::vector<FakeLibrary::Step> StepsOf(const std::string& input) {
        std::lock_guard lock(lib->mutex);
        std::vector<FakeLibrary::Step> v;
        for (const FakeLibrary::Step& s : lib->steps) {
            if (s.input == input)
                v.push_back(s);
        }
        return v;
    }
};

TEST_F(LanesTest, EarliestFileShownAndReportsInListOrder) {
    // a holds the first lane while b, c and d pass through the second (c failing at once)
    // and e holds it. a is then let go and fails last: the failures still come in list order.
    lib->blockInputs = {"/in/a.wav", "/in/e.wav"};
    lib->failBegin = {"/in/c.wav"};
    lib->failEnd = {"/in/a.wav"};
    lib->noted = {"/in/b.wav"};
    AddJobs({"a", "b", "c", "d", "e"});
    ASSERT_EQ(engine->Start(notices.Fn()), 0);
    ASSERT_TRUE(WaitStepsOf("/in/e.wav", 1));
    // Three files have ended; a, the earliest still encoded, is the one shown.
    EXPECT_EQ(Counts(), std::make_pair(4, 5));
    EXPECT_EQ(Shown(), std::vector<std::string>{"/in/a.wav"});
    std::vector<int> running;
    for (const qar::RunningJob& r : engine->Running())
        running.push_back(r.job);
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, (std::vector<int>{0, 4}));

    lib->ReleaseInput("/in/a.wav", 2);
    ASSERT_TRUE(WaitShown(2));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"/in/a.wav", "/in/e.wav"}));
    lib->ReleaseInput("/in/e.wav", 2);
    ASSERT_TRUE(notices.WaitCount(1));
    const std::vector<qar::EncodeFailure> failures = engine->Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].source, "/in/a.wav");
    EXPECT_EQ(failures[1].source, "/in/c.wav");
    const std::vector<qar::EncodeNote> notes = engine->Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].source, "/in/b.wav");
    using S = qar::JobState;
    std::vector<S> states;
    for (const qar::JobResult& r : engine->Results())
        states.push_back(r.state);
    EXPECT_EQ(states, (std::vector<S>{S::Failed, S::Done, S::Failed, S::Done, S::Done}));
    EXPECT_EQ(Counts(), std::make_pair(5, 5));
    engine.reset();
    EXPECT_EQ(notices.Count(), 1);
}

TEST_F(LanesTest, ShownFileMovesOnOnlyWhenTheEarliestEnds) {
    lib->blockAll = true;
    lib->stepsPerJob = 1;
    AddJobs({"a", "b", "c"});
    ASSERT_EQ(engine->Start(notices.Fn()), 0);
    ASSERT_TRUE(WaitSteps(2));  // a and b each wait in their block
    EXPECT_EQ(Counts(), std::make_pair(1, 3));
    lib->ReleaseInput("/in/b.wav");  // b, the later one, ends first; c takes its lane
    ASSERT_TRUE(WaitStepsOf("/in/c.wav", 1));
    EXPECT_EQ(Counts(), std::make_pair(2, 3));
    EXPECT_EQ(Shown(), std::vector<std::string>{"/in/a.wav"});
    lib->ReleaseInput("/in/a.wav");
    ASSERT_TRUE(WaitShown(2));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"/in/a.wav", "/in/c.wav"}));
    EXPECT_EQ(Counts(), std::make_pair(3, 3));
    lib->ReleaseInput("/in/c.wav");
    ASSERT_TRUE(notices.WaitCount(1));
    EXPECT_EQ(Counts(), std::make_pair(3, 3));
}

TEST_F(LanesTest, StopEndsEveryFileInFlight) {
    lib->blockAll = true;
    AddJobs({"a", "b", "c", "d"});
    ASSERT_EQ(engine->Start(notices.Fn()), 0);
    ASSERT_TRUE(WaitSteps(2));
    engine->Stop();
    EXPECT_FALSE(engine->IsRunning());
    {
        std::lock_guard lock(lib->mutex);
        ASSERT_EQ(lib->begun.size(), 2u);  // nothing more began
        ASSERT_EQ(lib->ends.size(), 2u);
        for (const FakeLibrary::End& e : lib->ends)
            EXPECT_NE(e.result, 0) << e.input;  // both unfinished files are discarded
    }
    EXPECT_TRUE(engine->Failures().empty());  // the user's stop is no failure
    ASSERT_TRUE(notices.WaitCount(1));
    engine.reset();
    EXPECT_EQ(notices.Count(), 1);
}

TEST_F(LanesTest, PriorityReachesEveryWorker) {
    const int base = qar::CurrentThreadNice();
    lib->blockAll = true;
    lib->stepsPerJob = 4;
    AddJobs({"a", "b"});
    ASSERT_EQ(engine->Start(notices.Fn()), 0);
    ASSERT_TRUE(WaitSteps(2));
    // Lowered where they are, then raised on fresh threads: each file's next block shows it.
    engine->SetPriority(2);
    for (const char* input : {"/in/a.wav", "/in/b.wav"}) {
        lib->ReleaseInput(input);
        ASSERT_TRUE(WaitStepsOf(input, 2));
    }
    engine->SetPriority(0);
    for (const char* input : {"/in/a.wav", "/in/b.wav"}) {
        lib->ReleaseInput(input);
        ASSERT_TRUE(WaitStepsOf(input, 3));
    }
    for (const std::string input : {"/in/a.wav", "/in/b.wav"}) {
        const std::vector<FakeLibrary::Step> steps = StepsOf(input);
        ASSERT_EQ(steps.size(), 3u) << input;
        EXPECT_EQ(steps[0].nice, base) << input;
        EXPECT_EQ(steps[1].nice, qar::PriorityForIndex(2, base).nice) << input;
        EXPECT_EQ(steps[1].tid, steps[0].tid) << input;
        EXPECT_EQ(steps[2].nice, base) << input;
        EXPECT_EQ(steps[2].policy, SCHED_OTHER) << input;
        EXPECT_NE(steps[2].tid, steps[1].tid) << input;
    }
    lib->Release(4);  // the third and fourth blocks of each
    ASSERT_TRUE(notices.WaitCount(1));
    std::lock_guard lock(lib->mutex);
    EXPECT_EQ(lib->begun.size(), 2u);
    ASSERT_EQ(lib->ends.size(), 2u);
    for (const FakeLibrary::End& e : lib->ends)
        EXPECT_EQ(e.result, 0) << e.input;
}

TEST(LanesThreads, LastFilesShareTheCores) {
    // The threads each file is begun with: one while more files wait than there are lanes,
    // then the idle cores shared among the last ones; or the number asked for.
    struct Case {
        int lanes;
        int threadsPerFile;
        std::vector<std::string> inputs;
        std::map<std::string, int> want;
    };
    const Case cases[] = {
        {2, 0, {"a", "b", "c"}, {{"/in/a.wav", 1}, {"/in/b.wav", 1}, {"/in/c.wav", 2}}},
        {4, 0, {"a"}, {{"/in/a.wav", 4}}},
        {4, 0, {"a", "b", "c"}, {{"/in/a.wav", 2}, {"/in/b.wav", 2}, {"/in/c.wav", 4}}},
        {2, 3, {"a", "b"}, {{"/in/a.wav", 3}, {"/in/b.wav", 3}}},
    };
    for (const Case& c : cases) {
        auto lib = std::make_shared<FakeLibrary>();
        Notices notices;
        {
            EncodeEngine engine(lib->Factory(lib), EncodeEngine::kStopWait, c.lanes);
            engine.SetFilesAtOnce(c.lanes, c.threadsPerFile);
            for (const std::string& n : c.inputs)
                engine.AddJob(("/in/" + n + ".wav").c_str(), ("/out/" + n + ".mp3").c_str());
            ASSERT_EQ(engine.Start(notices.Fn()), 0);
            ASSERT_TRUE(notices.WaitCount(1));
        }
        std::lock_guard lock(lib->mutex);
        EXPECT_EQ(lib->threads, c.want) << c.lanes << " lanes, " << c.inputs.size() << " files";
    }
}

}  // namespace
