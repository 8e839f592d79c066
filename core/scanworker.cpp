#include "core/scanworker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "core/sourcefolder.h"

namespace qar {

struct ScanWorker::Shared {
    struct Request {
        std::uint64_t id = 0;
        std::string folder;
        std::string previous;
        bool subdir = false;
        int maxRows = MaxFileRows;
        bool anyInput = false;
    };

    std::mutex mutex;  // guards everything below but stop
    std::condition_variable wake;
    std::condition_variable ended;
    std::optional<Request> pending;
    std::uint64_t lastId = 0;
    bool quit = false;
    bool exited = false;
    Done done;
    Gate gate;
    // Read by the walk at every entry without the lock.
    std::atomic<bool> stop{false};
};

ScanWorker::ScanWorker(Done done) : m_shared(std::make_shared<Shared>()) {
    m_shared->done = std::move(done);
    m_thread = std::thread(&ScanWorker::Run, m_shared);
}

ScanWorker::~ScanWorker() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->pending.reset();
    m_shared->done = nullptr;
    m_shared->stop = true;
    m_shared->wake.notify_all();
    const bool exited =
        m_shared->ended.wait_for(lock, kJoinWait, [this] { return m_shared->exited; });
    lock.unlock();
    // The thread holds its own reference to what it shares, so it may outlive this object.
    if (exited)
        m_thread.join();
    else
        m_thread.detach();
}

std::uint64_t ScanWorker::Start(const std::string& folder, const std::string& previous, bool subdir,
                                int maxRows, bool anyInput) {
    std::lock_guard lock(m_shared->mutex);
    Shared::Request request;
    request.id = ++m_shared->lastId;
    request.folder = folder;
    request.previous = previous;
    request.subdir = subdir;
    request.maxRows = maxRows;
    request.anyInput = anyInput;
    m_shared->pending = std::move(request);
    // The walk under way, if any, is now of no use; the thread clears the flag when it takes
    // the new request.
    m_shared->stop = true;
    m_shared->wake.notify_all();
    return m_shared->lastId;
}

void ScanWorker::SetGate(Gate gate) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->gate = std::move(gate);
}

void ScanWorker::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->quit || shared->pending.has_value(); });
        if (shared->quit)
            break;
        const Shared::Request request = std::move(*shared->pending);
        shared->pending.reset();
        shared->stop = false;
        const Gate gate = shared->gate;
        lock.unlock();

        std::function<void()> beforeEntry;
        if (gate)
            beforeEntry = [&gate, &shared] { gate(shared->stop); };
        ScanResult result =
            RefreshRows(request.folder, request.previous, request.subdir, request.maxRows,
                        &shared->stop, std::move(beforeEntry), request.anyInput);

        lock.lock();
        // A walk that a newer request or the owner's end overtook is not reported, even when
        // it got to its end first.
        if (!result.cancelled && !shared->stop && shared->done)
            shared->done(request.id, std::move(result));
    }
    shared->exited = true;
    shared->ended.notify_all();
}

}  // namespace qar
