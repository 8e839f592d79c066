// The encoding engine's public face: one process-wide job queue and worker.
// All functions are for the user-interface thread unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/encodersession.h"
#include "vadav/vadav.h"

namespace qar {

// Command id the worker sends to the main window when a run has ended.
inline constexpr int ID_ENCODE_FINISHED = 32774;

// The priority index that leaves the workers at the level of the thread that started them
// (qar-cli's, which the user chose with nice).
inline constexpr int kInheritedPriority = -1;

// How many files a run encodes at once unless told otherwise: one per core, as qar-cli's
// --jobs.
int FilesAtOnceForCores();

// Receives the end notice with the identity of the run that ended. Called on the worker
// thread, under the engine's notice lock: it must only post, never touch a widget directly
// nor call back into the engine. A posted notice may be handled after a newer run has
// begun; comparing its identity with CurrentEncodeRunId() tells such a stale one apart.
using EncodeNotify = std::function<void(std::uint64_t runId)>;

// A job of a run that did not give its MP3 file: the WAV path and the encoder's reason.
struct EncodeFailure {
    std::string source;
    std::string reason;       // the encoder's own words (English)
    std::string destination;  // the MP3 file it was to write
    int failure = 0;          // the kind, a vadav_failure value; 0 when unknown
    int sysError = 0;         // the system's error number behind it, 0 when none
};

// A job that gave its MP3 file from a WAV file shorter than its header says (a recorder that
// crashed): the WAV path, the frames (one sample per channel) the header promised and those
// the file held and were encoded, and the rate that makes them seconds.
struct EncodeShortInput {
    std::string source;
    long long promisedFrames = 0;
    long long encodedFrames = 0;
    int sampleRate = 0;
};

// A job whose MP3 file differs from what the user would take for granted: samples of the
// recording that were not numbers (NaN, infinite) went in as silence, or the bitrate was
// lowered to the highest the MP3's sample rate can carry (usedKbps below askedKbps).
struct EncodeNote {
    std::string source;
    long long replacedSamples = 0;
    int askedKbps = 0;
    int usedKbps = 0;
};

// Receives the two paths of each job as the worker starts it (worker thread, under the status
// lock: clearing the registration waits for a call in progress).
using EncodeFilesSink = std::function<void(const std::string& source, const std::string& dest)>;

}  // namespace qar

// Copies the option values for the next run.
void SetEncodeOptions(int bitrate, int quickmode, int stereo, int vbr, int mmx, int bitcut);
// The input setting for the next run (0 classic, 1 any recording); SetEncodeOptions sets it
// back to classic, so call this after it.
void SetEncodeInput(int input);
// Empties the queue and resets its counts. A worker still on the old queue (one a stop gave
// up on) takes nothing more from it and sends no end notice.
void ClearEncodeQueue();
// Appends a job; copies both paths.
void AddEncodeJob(const char* source, const char* destination);
// Jobs of this run that have ended, plus one while any is being encoded, and jobs added since
// the last clear.
void GetEncodeCounts(int* taken, int* total);
// The jobs of the current (or last) run that failed, in list order; a stop is no
// failure. Read it once the end notice has come.
std::vector<qar::EncodeFailure> GetEncodeFailures();
// The jobs of the current (or last) run whose WAV file was cut short, in list order:
// their MP3 files hold what the files held. Read it once the end notice has come.
std::vector<qar::EncodeShortInput> GetEncodeShortInputs();
// The jobs of the current (or last) run that gave their MP3 file with a note, in list order.
// Read it once the end notice has come.
std::vector<qar::EncodeNote> GetEncodeNotes();
// Starts the workers on the queue, one per file encoded at once. 1 when a run is going on
// (nothing changes); -1 when no worker could be started (the end notice is sent at once, so
// the run still ends); else 0.
int StartEncodeWorker(qar::EncodeNotify notify);
// Stops every file being encoded; waits until the workers have ended, at most 3.5 s, after
// which the engine counts as idle.
void StopEncodeWorker();
// True while a worker runs.
bool IsEncodeWorkerRunning();
// The identity of the latest run: the one StartEncodeWorker began last, or none after a
// ClearEncodeQueue. Never 0 once a run was started or the queue cleared; 0 before.
std::uint64_t CurrentEncodeRunId();
// Stores the priority index (0 normal, 1 below normal, 2 lowest, 3 idle); every running
// worker takes it at once.
void SetEncodePriority(int index);
int GetEncodePriority();
// The figures of the encoding shown (the earliest in list order still being encoded), as vadav
// reports them; 0 when there is nothing.
int GetEncodeStatus(vadav_status* status);
// The engine's copies of the stereo and quality mode of the run, and whether the queue holds
// any job; the status dialog shows them.
int GetEncodeStereo();
int GetEncodeQuickMode();
bool EncodeQueueHasJobs();
// Registers (or, with an empty function, clears) the receiver of each job's file names.
void SetEncodeFilesSink(qar::EncodeFilesSink sink);
// Hands the paths to the registered sink (the workers do so whenever the file shown changes).
void ShowEncodeFiles(const char* source, const char* destination);
// Makes the encoders of the runs started from now on with factory; an empty one goes back to
// the vadav library's. A test puts a wrapper here to hold the worker at a block of its choice.
void SetEncoderFactory(qar::EncoderFactory factory);
// How many files the runs started from now on encode at once; 0 (the default) one per core.
// A test asks for two files in flight whatever the machine has.
void SetEncodeFilesAtOnce(int files);
