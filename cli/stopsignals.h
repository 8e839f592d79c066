// The signals that stop a qar-cli run: Ctrl-C, SIGTERM and SIGHUP. The batch and the watch
// take them in their own wait, never in a handler, so that a run ends as it chooses.
#pragma once

#include <signal.h>

namespace qar {

// Blocks the stop signals on the calling thread, and so on every thread it starts from now
// on; returns their set, for the caller to wait on.
sigset_t BlockStopSignals();

}  // namespace qar
