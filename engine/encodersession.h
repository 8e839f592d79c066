// The engine's view of the encoder library: one encoder instance, driven block by block.
// The real one wraps a vadav encoder; tests put a double in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vadav/vadav.h"

namespace qar {

class EncoderSession {
public:
    virtual ~EncoderSession() = default;
    // Starts one job from a full argument vector (argv[0] is the program-name slot, the last
    // two are the input and output paths). 0 when the job is open.
    virtual int begin(const std::vector<std::string>& args) = 0;
    // One block of input: 1 more to do, 0 done, negative failed or stopped. Successive calls
    // may come from different threads, never at the same time.
    virtual int step() = 0;
    // Completes (or discards) the job opened by begin. 0 when the MP3 file is complete.
    virtual int end() = 0;
    // The threads the next job may use (0: every core); the MP3's bytes do not depend on it.
    virtual void setThreads(int threads) { static_cast<void>(threads); }
    // Asks the open job to stop; any thread.
    virtual void stop() = 0;
    // The figures of the job in progress (or of the last one); any thread.
    virtual int status(vadav_status& out) = 0;
    // Why the last begin, step or end failed ("" when the encoder cannot say).
    virtual std::string error() const { return {}; }
    // Its kind (a vadav_failure value; 0 when the encoder cannot say) and the system's error
    // behind it (0 when none), so the window can word it in its own language.
    virtual int failure(int& sysError) const {
        sysError = 0;
        return 0;
    }
    // After an end that completed the file: true when the input held fewer frames than its
    // header promised, with both counts and the input's rate (what it held was encoded).
    virtual bool shortInput(long long& promised, long long& encoded, int& sampleRate) const {
        static_cast<void>(promised);
        static_cast<void>(encoded);
        static_cast<void>(sampleRate);
        return false;
    }
    // After an end that completed the file: true when it comes with a note, with the samples
    // that were not numbers and went in as silence, and the bitrate asked for and the one used
    // (lower when the MP3's rate cannot carry the asked one).
    virtual bool notes(long long& replaced, int& askedKbps, int& usedKbps) const {
        static_cast<void>(replaced);
        static_cast<void>(askedKbps);
        static_cast<void>(usedKbps);
        return false;
    }
    // After an end that completed the file: what of the source's tags was cut or left out, one
    // line a note ("" when nothing was).
    virtual std::string tagNotes() const { return {}; }
};

using EncoderFactory = std::function<std::unique_ptr<EncoderSession>()>;

// Sessions over real vadav encoders.
EncoderFactory VadavEncoderFactory();

}  // namespace qar
