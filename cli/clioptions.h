// The command line of qar-cli.
#pragma once

#include <optional>
#include <string>

#include "engine/encodeargs.h"

namespace qar {

// What the user asked for; unset options take the stored settings.
struct CliOptions {
    std::string folder;     // the source folder
    std::string outDir;     // empty: MP3 files next to their WAV files
    bool subdirs = false;   // -r: the whole tree
    bool all = false;       // every row, not only those the automatic marking picks
    bool list = false;      // print the rows instead of encoding
    bool dryRun = false;    // print the jobs instead of encoding
    bool playlist = false;  // write the playlist instead of encoding
    bool playlistWithWav = false;
    bool json = false;  // print the rows as JSON lines instead of encoding
    bool quiet = false;
    bool save = false;  // store the given options as the new defaults
    int jobs = 0;       // 0: one per core
    int threads = 0;    // threads per file; 0: idle cores go to the files under way
    std::string shard;  // "K/N": only every N-th job, starting at the K-th (1-based)
    std::optional<int> bitrate, quickmode, stereo, vbr, bitcut;
    // --watch: after the run, encode each WAV file that arrives, once it is whole.
    bool watch = false;
    double settle = 5;  // seconds a file must stay unchanged after it was closed
    double poll = 30;   // seconds between looks at folders that send no notifications
    bool settleGiven = false, pollGiven = false;
};

enum class CliParse { Run, Help, Version, Error };

// Parses argv. On Error, error holds a one-line reason.
CliParse ParseCliOptions(int argc, char** argv, CliOptions& options, std::string& error);

// The text of --help, showing the stored values that options not given take.
std::string CliHelpText(const EngineOptions& stored);

// The text of --version: "qar-cli (qar) VERSION", as GNU tools begin theirs.
std::string CliVersionText();

// True for the bitrates MPEG-1 Layer III has (32 to 320 kbit/s), the only ones the encoder
// makes from the 32, 44.1 and 48 kHz files it takes.
bool IsMp3Bitrate(int kbps);

// The word of an option value ("--mode" 0 gives "quality"); the number when no word has it.
std::string OptionValueName(const char* option, int value);

// Splits a "K/N" shard text; false when it is not 1 <= K <= N.
bool ParseShard(const std::string& text, int& index, int& count);

}  // namespace qar
