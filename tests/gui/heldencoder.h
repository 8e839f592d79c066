// Holds the window's encodings where a test wants to watch them. Each run gets the real vadav
// encoder, but its blocks of input pass a gate: the first `freeBlocks` of the run go through,
// then the workers wait until the test releases them (all, or one file's) or the run is
// stopped. So a test sees a run in progress however fast the machine encodes, and never waits
// for time to pass.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/encodersession.h"
#include "engine/engine.h"
#include "engine/threadpriority.h"

namespace guitest {

class HeldEncoder {
public:
    // Installs the gate for the runs started from now on.
    explicit HeldEncoder(int freeBlocks = 0) : m_gate(std::make_shared<Gate>()) {
        m_gate->freeBlocks = freeBlocks;
        const std::shared_ptr<Gate> gate = m_gate;
        const qar::EncoderFactory real = qar::VadavEncoderFactory();
        SetEncoderFactory([gate, real]() -> std::unique_ptr<qar::EncoderSession> {
            std::unique_ptr<qar::EncoderSession> inner = real();
            if (!inner)
                return nullptr;
            return std::make_unique<Session>(gate, std::move(inner));
        });
    }
    // Lets every waiting block go and gives the runs that follow the library's own encoders.
    ~HeldEncoder() {
        Release();
        SetEncoderFactory({});
    }
    HeldEncoder(const HeldEncoder&) = delete;
    HeldEncoder& operator=(const HeldEncoder&) = delete;

    // Opens the gate for good: every run goes on to its end.
    void Release() {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->cv.notify_all();
    }
    // Lets the blocks of one input file go from now on; the other files stay held.
    void ReleaseFile(const std::string& source) {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->freed.insert(source);
        }
        m_gate->cv.notify_all();
    }
    // Lets one more block of one input file go.
    void ReleaseBlock(const std::string& source) {
        {
            std::lock_guard lock(m_gate->mutex);
            ++m_gate->fileBlocks[source];
        }
        m_gate->cv.notify_all();
    }
    // True while a worker waits at the gate.
    bool Waiting() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->waiting > 0;
    }
    // The input files whose workers wait at the gate now, and the kernel id of each worker.
    std::map<std::string, int> WaitingFiles() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->waitingFiles;
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable cv;
        int freeBlocks = 0;
        bool open = false;
        int waiting = 0;
        std::set<std::string> freed;
        std::map<std::string, int> fileBlocks;
        std::map<std::string, int> waitingFiles;
    };

    class Session final : public qar::EncoderSession {
    public:
        Session(std::shared_ptr<Gate> gate, std::unique_ptr<qar::EncoderSession> inner)
            : m_gate(std::move(gate)), m_inner(std::move(inner)) {}
        int begin(const std::vector<std::string>& args) override {
            {
                std::lock_guard lock(m_gate->mutex);
                m_stopped = false;
                m_input = args.size() >= 2 ? args[args.size() - 2] : std::string();
            }
            return m_inner->begin(args);
        }
        int step() override {
            {
                std::unique_lock lock(m_gate->mutex);
                const auto free = [this] {
                    return m_gate->open || m_stopped || m_gate->freed.count(m_input) != 0;
                };
                if (m_gate->freeBlocks > 0) {
                    --m_gate->freeBlocks;
                } else if (!free()) {
                    ++m_gate->waiting;
                    m_gate->waitingFiles[m_input] = qar::CurrentThreadId();
                    m_gate->cv.wait(lock,
                                    [&] { return free() || m_gate->fileBlocks[m_input] > 0; });
                    if (!free())
                        --m_gate->fileBlocks[m_input];
                    m_gate->waitingFiles.erase(m_input);
                    --m_gate->waiting;
                }
            }
            return m_inner->step();
        }
        int end() override { return m_inner->end(); }
        void setThreads(int threads) override { m_inner->setThreads(threads); }
        void stop() override {
            {
                std::lock_guard lock(m_gate->mutex);
                m_stopped = true;
            }
            m_gate->cv.notify_all();
            m_inner->stop();
        }
        int status(vadav_status& out) override { return m_inner->status(out); }
        std::string error() const override { return m_inner->error(); }
        int failure(int& sysError) const override { return m_inner->failure(sysError); }
        bool shortInput(long long& promised, long long& encoded, int& rate) const override {
            return m_inner->shortInput(promised, encoded, rate);
        }
        bool notes(long long& replaced, int& askedKbps, int& usedKbps) const override {
            return m_inner->notes(replaced, askedKbps, usedKbps);
        }
        std::string tagNotes() const override { return m_inner->tagNotes(); }

    private:
        std::shared_ptr<Gate> m_gate;
        std::unique_ptr<qar::EncoderSession> m_inner;
        bool m_stopped = false;  // guarded by the gate's mutex
        std::string m_input;     // likewise
    };

    std::shared_ptr<Gate> m_gate;
};

}  // namespace guitest
