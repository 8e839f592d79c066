// A batch on the screen: the encoding threads run while this thread shows their progress,
// names each file as it ends, and takes Ctrl-C and SIGTERM.
#pragma once

#include <vector>

#include "cli/batchencoder.h"
#include "engine/encodeargs.h"

namespace qar {

// Encodes jobs, filesAtOnce files at once (--jobs), each on up to threadsPerFile threads
// (--threads); returns the exit status of the batch.
int RunBatch(std::vector<BatchJob> jobs, const EngineOptions& options, int filesAtOnce,
             int threadsPerFile, bool quiet);

}  // namespace qar
