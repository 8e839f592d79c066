// Holds the window's encodings where a test wants to watch them. Each run gets the real vadav
// encoder, but its blocks of input pass a gate: the first `freeBlocks` of the run go through,
// then the worker waits until the test releases it or the run is stopped. So a test sees a
// run in progress however fast the machine encodes, and never waits for time to pass.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/encodersession.h"
#include "engine/engine.h"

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
    // True while a worker waits at the gate.
    bool Waiting() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->waiting > 0;
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable cv;
        int freeBlocks = 0;
        bool open = false;
        int waiting = 0;
    };

    class Session final : public qar::EncoderSession {
    public:
        Session(std::shared_ptr<Gate> gate, std::unique_ptr<qar::EncoderSession> inner)
            : m_gate(std::move(gate)), m_inner(std::move(inner)) {}
        int begin(const std::vector<std::string>& args) override {
            {
                std::lock_guard lock(m_gate->mutex);
                m_stopped = false;
            }
            return m_inner->begin(args);
        }
        int step() override {
            {
                std::unique_lock lock(m_gate->mutex);
                if (m_gate->freeBlocks > 0) {
                    --m_gate->freeBlocks;
                } else if (!m_gate->open && !m_stopped) {
                    ++m_gate->waiting;
                    m_gate->cv.wait(lock, [this] { return m_gate->open || m_stopped; });
                    --m_gate->waiting;
                }
            }
            return m_inner->step();
        }
        int end() override { return m_inner->end(); }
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

    private:
        std::shared_ptr<Gate> m_gate;
        std::unique_ptr<qar::EncoderSession> m_inner;
        bool m_stopped = false;  // guarded by the gate's mutex
    };

    std::shared_ptr<Gate> m_gate;
};

}  // namespace guitest
