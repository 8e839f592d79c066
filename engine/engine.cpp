// The free functions of engine.h over one process-wide engine driving the vadav library.
#include "engine/engine.h"

#include <utility>

#include "engine/encodeengine.h"

namespace {

// Built on the first call from any function below and kept for the whole process, so every one of
// them reaches the same engine; C++ runs this construction only once, even if two threads make
// that first call at the same moment.
qar::EncodeEngine& Engine() {
    // One file per core, as qar-cli's --jobs by default: short recordings, which the library
    // does not cut into chunks, keep every core busy too.
    static qar::EncodeEngine g_engine(qar::VadavEncoderFactory(), qar::EncodeEngine::kStopWait,
                                      qar::FilesAtOnceForCores());
    return g_engine;
}

}  // namespace

// The designated initializers must follow the declaration order of EngineOptions. All six are
// plain ints, so the compiler cannot catch two arguments swapped at a call site.
void SetEncodeOptions(int bitrate, int quickmode, int stereo, int vbr, int mmx, int bitcut) {
    Engine().SetOptions(qar::EngineOptions{.bitrate = bitrate,
                                           .quickmode = quickmode,
                                           .stereo = stereo,
                                           .vbr = vbr,
                                           .mmx = mmx,
                                           .bitcut = bitcut});
}

void SetEncodeInput(int input) {
    Engine().SetInput(input);
}

void ClearEncodeQueue() {
    Engine().ClearQueue();
}

void AddEncodeJob(const char* source, const char* destination) {
    Engine().AddJob(source, destination);
}

void GetEncodeCounts(int* taken, int* total) {
    Engine().GetCounts(taken, total);
}

std::vector<qar::EncodeFailure> GetEncodeFailures() {
    return Engine().Failures();
}

std::vector<qar::EncodeShortInput> GetEncodeShortInputs() {
    return Engine().ShortInputs();
}

std::vector<qar::EncodeNote> GetEncodeNotes() {
    return Engine().Notes();
}

int StartEncodeWorker(qar::EncodeNotify notify) {
    return Engine().Start(std::move(notify));
}

void StopEncodeWorker() {
    Engine().Stop();
}

bool IsEncodeWorkerRunning() {
    return Engine().IsRunning();
}

std::uint64_t CurrentEncodeRunId() {
    return Engine().CurrentRunId();
}

void SetEncodePriority(int index) {
    Engine().SetPriority(index);
}

int GetEncodePriority() {
    return Engine().GetPriority();
}

int GetEncodeStatus(vadav_status* status) {
    return Engine().GetStatus(status);
}

int GetEncodeStereo() {
    return Engine().Stereo();
}

int GetEncodeQuickMode() {
    return Engine().QuickMode();
}

bool EncodeQueueHasJobs() {
    return Engine().HasJobs();
}

void SetEncodeFilesSink(qar::EncodeFilesSink sink) {
    Engine().SetFilesSink(std::move(sink));
}

// A null path goes on as an empty string, since building a std::string from a null pointer is
// undefined behaviour.
void ShowEncodeFiles(const char* source, const char* destination) {
    Engine().ShowFiles(source ? source : "", destination ? destination : "");
}

void SetEncoderFactory(qar::EncoderFactory factory) {
    // An empty std::function tests false, so passing one puts the library's factory back rather
    // than leaving the engine with none.
    Engine().SetFactory(factory ? std::move(factory) : qar::VadavEncoderFactory());
}

void SetEncodeFilesAtOnce(int files) {
    Engine().SetFilesAtOnce(files);
}
