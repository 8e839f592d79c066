// The walk of a refresh on a thread of its own, so the window keeps answering while a big
// tree is read. A newer request stops the walk under way at its next entry; the owner hears
// only of walks that ran to their end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/folderscan.h"

namespace qar {

class ScanWorker {
public:
    // Called on the worker thread with a finished walk and the id its Start returned; never
    // for a walk that was stopped, never once the destructor has begun. Keep it short: a
    // newer Start waits for it.
    using Done = std::function<void(std::uint64_t id, ScanResult result)>;
    // Called before the walk's every entry with its stop flag. Tests hold the walk here; a
    // gate that blocks must give way once the flag is set.
    using Gate = std::function<void(const std::atomic<bool>& stop)>;

    // How long the destructor waits for a walk to notice its stop flag.
    static constexpr std::chrono::milliseconds kJoinWait{2000};

    explicit ScanWorker(Done done);
    // Stops the walk under way and waits for the thread, at most kJoinWait; a thread held up
    // longer (a file system that does not answer) is left to end on its own, reporting to
    // no one.
    ~ScanWorker();
    ScanWorker(const ScanWorker&) = delete;
    ScanWorker& operator=(const ScanWorker&) = delete;

    // Lists folder (or previous, when folder cannot be entered; see ResolveSourceFolder),
    // with subdir its tree. Stops the walk under way and drops a request not yet begun.
    // Returns the id Done will carry.
    std::uint64_t Start(const std::string& folder, const std::string& previous, bool subdir,
                        int maxRows = MaxFileRows, bool anyInput = false);
    // Sets the gate for the walks begun from now on; an empty function clears it.
    void SetGate(Gate gate);

private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

}  // namespace qar
