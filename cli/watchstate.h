// The state of one watch, shared by the files of its jobs: the event loop (watchrun.cpp),
// what becomes of a file once it is whole (watcharrivals.cpp) and the encodings under way
// (watchjobs.cpp).
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/batchencoder.h"
#include "cli/filestamp.h"
#include "cli/folderwatch.h"
#include "cli/mountwatch.h"
#include "cli/settlepolicy.h"
#include "cli/watchrun.h"
#include "core/encodeplan.h"
#include "core/pathrules.h"
#include "engine/encodeargs.h"

namespace qar {

// The folder of a full path.
std::string FolderOf(const std::string& path);

// A watch runs for days: it leaves the folder it was started in, so that it keeps no folder
// alive after its removal and no file system busy. Every path used from here on is a full
// one.
void LeaveFolder();

class WatchRun {
public:
    WatchRun(const WatchSettings& settings, const EngineOptions& options);
    ~WatchRun();
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    int Run();

private:
    struct Job {
        BatchJob job;
        Stamp stamp;
        bool retry = false;
    };
    // The last failure of a file, kept while the file stays.
    struct Failure {
        std::string error;
        bool canPass = false;
    };
    struct Running {
        std::unique_ptr<BatchEncoder> batch;
        std::string wav;
        Stamp stamp;  // the WAV file as it was when its encoding began
        bool retry = false;
    };

    void Say(const std::string& text);
    void Complain(const std::string& text);
    std::string RowName(const std::string& path) const;
    bool Wanted(const std::string& path, const Stamp& stamp, bool force);
    void Found(const std::string& path, bool force);
    void Handle(const std::vector<WatchEvent>& events);
    void Rescan(bool eventsLost);
    void Settle();
    void StartJobs();
    void Reap();
    void Failed(const Running& run, const std::string& error);
    void StopAll();
    void NameNotAFile(const std::string& path);
    void RetryFailures(const std::string& folder);
    void MountsChanged();
    void SayUnmounted(const std::string& path);
    WatchClock::TimePoint NextDeadline() const;
    EncodePlan PlanArrival(const std::string& name) const;
    void NameSkipped(const RefusedRow& r);

    WatchSettings m_settings;
    EngineOptions m_options;
    PathContext m_context;
    FolderWatch m_watch;
    MountWatch m_mounts;
    SystemWatchClock m_clock;
    SettlePolicy m_policy;
    bool m_datedOut = false;  // standard output is not a terminal: its lines carry the date
    bool m_datedErr = false;
    int m_signalFd = -1;
    int m_doneFd = -1;  // the encoding threads say here that a file has ended
    bool m_outputLost = false;
    bool m_folderGone = false;   // the watched folder was removed
    bool m_folderMoved = false;  // the watched folder was moved or renamed
    bool m_unmounted = false;    // the watched folder's file system was unmounted
    std::deque<Job> m_queue;
    std::vector<Running> m_running;
    std::map<std::string, Stamp> m_encoded;  // the WAV as it was when its encoding began
    std::map<std::string, Stamp> m_refused;  // named as not encodable, as it was then
    std::set<std::string> m_notAFileNamed;
    std::set<std::string> m_unmountSaid;      // said by one of the two ways an unmount is told
    std::map<std::string, Failure> m_failed;  // WAV -> its last failure
};

}  // namespace qar
