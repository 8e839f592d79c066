// What became of one job of a run, as the engine records it for its callers (the window's
// end-of-run message, qar-cli's lines).
#pragma once

#include <string>

#include "vadav/vadav.h"

namespace qar {

enum class JobState { Pending, Running, Done, Failed, Stopped };

struct JobResult {
    JobState state = JobState::Pending;
    std::string error;  // the library's reason, when failed
    // The kind of failure, a vadav_failure value (VADAV_FAILURE_CHANGED: the WAV file was
    // replaced or written to while it was encoded; VADAV_FAILURE_REMOVED: it was removed).
    int failure = VADAV_FAILURE_NONE;
    int sysError = 0;  // the system's error number behind the failure, 0 when none
    // Done from a WAV file shorter than its header says: the frames it promised and those
    // encoded (one sample per channel), and the rate; promisedFrames 0 for a whole file.
    long long promisedFrames = 0;
    long long encodedFrames = 0;
    int sampleRate = 0;
    // Done from a WAV file whose header's sizes were never written (0): encodedFrames were
    // read to the end of the file.
    bool unwrittenSizes = false;
    // Samples that were not numbers (NaN, infinite) and were encoded as silence.
    long long replacedSamples = 0;
    // The bitrate used, when lower than the asked one (askedKbps) because the MP3's sample
    // rate cannot carry that; 0 otherwise.
    int loweredKbps = 0;
    int askedKbps = 0;
    // Done: what of the source's tags was cut or left out, one line a note.
    std::string notes{};
};

}  // namespace qar
