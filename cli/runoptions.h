// The options of one qar-cli run: the stored ones, overridden by the command line; --save;
// and the settings line that shows them.
#pragma once

#include <cstdio>

#include "cli/clioptions.h"
#include "engine/encodeargs.h"
#include "settings/settingsstore.h"

namespace qar {

// The options kept in the store, as a run encodes with them.
EngineOptions StoredOptions(const SettingsStore& store);

// The options of this run: stored ones, overridden by the command line.
EngineOptions RunOptions(const CliOptions& o, const EngineOptions& stored);

// --save: the options given become the stored defaults.
void SaveGivenOptions(const CliOptions& o, SettingsStore& store);

// The settings in force, as the status window's settings line shows them, with the bit
// saving that variable bitrate adds; and, when -b was given with variable bitrate on, what
// -b then means, since it is easily taken for a constant bitrate.
void PrintSettings(std::FILE* out, const CliOptions& o, const EngineOptions& e);

}  // namespace qar
