/*
 * Turns qar-cli's arguments into a CliOptions, and builds its help and version texts. Switches
 * without a value and options taking one of a few words are kept in two tables that name the
 * CliOptions member to set, so one loop handles every entry of a table alike. Every value is
 * checked as it is read, and checks that concern several options run once all arguments are read.
 * Help and Version are returned as soon as they are met, before the FOLDER check. The help text
 * looks up the stored values in the same word tables, so a value prints under the same word the
 * command line accepts.
 */
#include "cli/clioptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace qar {

namespace {

// Accepts only a whole decimal number from -1000000 to 1000000, so the cast to int cannot
// overflow. "12x" fails because end stops at 'x', and an empty text fails before strtol sees it.
// strtol itself skips leading blanks and takes a sign, so " 5" and "+5" both give 5.
bool ToInt(const std::string& text, int& value) {
    if (text.empty())
        return false;
    // strtol sets errno only on a range error and never clears it, so an old value left by an
    // earlier call must not be mistaken for one.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000)
        return false;
    value = int(v);
    return true;
}

// Names and their option values; the first name is the canonical one.
struct Choice {
    const char* name;
    int value;
};

// Switches that take no value.
struct Flag {
    const char* shortName;  // nullptr when there is none
    const char* longName;
    // The member is set to true through o.*member. This lets one lookup handle every switch of the
    // table.
    bool CliOptions::*member;
};
// A switch without a short name can only be given in its long form. A short switch cannot be
// combined with another: "-rq" matches nothing here and ends as an unknown option.
constexpr Flag kFlags[] = {
    {"-r", "--subdirs", &CliOptions::subdirs},
    {nullptr, "--all", &CliOptions::all},
    {nullptr, "--list", &CliOptions::list},
    {nullptr, "--dry-run", &CliOptions::dryRun},
    {nullptr, "--json", &CliOptions::json},
    {nullptr, "--playlist", &CliOptions::playlist},
    {nullptr, "--playlist-with-wav", &CliOptions::playlistWithWav},
    {"-q", "--quiet", &CliOptions::quiet},
    {nullptr, "--save", &CliOptions::save},
    {nullptr, "--watch", &CliOptions::watch},
};

const Flag* FindFlag(const std::string& arg) {
    for (const Flag& f : kFlags) {
        if (arg == f.longName || (f.shortName && arg == f.shortName))
            return &f;
    }
    return nullptr;
}

// Options that take one of a few words, each standing for an option value.
struct Choices {
    const char* name;
    const char* accepted;  // for the messages
    std::vector<Choice> choices;
    // Written only when the option appears on the command line. A member that was never given
    // stays as it was.
    std::optional<int> CliOptions::*member;
};
// The words are matched exactly as written. "--vbr 05" fails although it reads as 5. Within a
// table each value has one word, and OptionValueName takes the first word whose value matches. For
// --stereo the value 1 is "joint", though "stereo" is listed first.
const Choices kChoices[] = {
    {"--mode",
     "quality, normal or speed",
     {{"quality", 0}, {"normal", 1}, {"speed", 2}},
     &CliOptions::quickmode},
    {"--stereo",
     "joint, stereo or ms",
     {{"stereo", 0}, {"joint", 1}, {"ms", 2}},
     &CliOptions::stereo},
    {"--vbr",
     "off or a level from 1 to 5",
     {{"off", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}},
     &CliOptions::vbr},
    {"--bitcut",
     "off, a level from 1 to 4 or auto",
     {{"off", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"auto", 5}},
     &CliOptions::bitcut},
    {"--input", "classic or any", {{"classic", 0}, {"any", 1}}, &CliOptions::input},
};

// Needs the bare name: any "=value" was split off before this is called.
const Choices* FindChoices(const std::string& arg) {
    for (const Choices& c : kChoices) {
        if (arg == c.name)
            return &c;
    }
    return nullptr;
}

// The error message for --settle and --poll spells out these two limits as text, so changing one
// means changing the message as well.
constexpr double kMinWatchSeconds = 0.05;
constexpr double kMaxWatchSeconds = 86400;

// Seconds for --settle and --poll: a decimal number, fractions allowed (tests use them).
bool ToSeconds(const std::string& text, double& value) {
    // strtod also reads forms such as "1e1", which gives 10. The range test is written as a
    // negated "within" because every comparison with NaN is false: "nan" passes strtod and still
    // fails here.
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(v >= kMinWatchSeconds && v <= kMaxWatchSeconds))
        return false;
    value = v;
    return true;
}

// The match is case-sensitive, so "Quality" is rejected.
bool Pick(const std::string& text, const std::vector<Choice>& choices, int& value) {
    for (const Choice& c : choices) {
        if (text == c.name) {
            value = c.value;
            return true;
        }
    }
    return false;
}

// The same list is written out in the help text and in the -b error message, and the three must
// stay in step.
constexpr int kMp3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace

bool IsMp3Bitrate(int kbps) {
    for (int b : kMp3Bitrates) {
        if (b == kbps)
            return true;
    }
    return false;
}

// Reverse lookup used by the help text. OptionValueName("--bitcut", 5) gives "auto", and ("--vbr",
// 7) gives "7", since no word stands for 7. An option with no table also falls back to the number.
std::string OptionValueName(const char* option, int value) {
    if (const Choices* c = FindChoices(option)) {
        for (const Choice& choice : c->choices) {
            if (choice.value == value)
                return choice.name;
        }
    }
    return std::to_string(value);
}

std::string CliHelpText(const EngineOptions& stored) {
    // The stored values are filled into the option lines; a value the window stored that
    // the command line has no word for shows as its number.
    std::string text = R"(Usage: qar-cli [OPTIONS] FOLDER

Encodes the WAV files of FOLDER into MP3 files. Without --all it takes the files
whose MP3 file is missing or older than the WAV file, as the window's automatic
marking does. Options not given take the values the window last stored, shown
below as [stored: ...]; a run starts by printing the settings in force.

Choosing files:
  -r, --subdirs          also the WAV files in every folder below FOLDER
      --all              every WAV file, whether its MP3 is up to date or not
      --shard K/N        only the K-th of every N files of the list (1 <= K <= N),
                         so that N runs, on one host or several, share one batch

Where the MP3 files go:
  -o, --out DIR          into DIR, keeping the subfolders below FOLDER
                         (default: next to each WAV file)

Encoding options:
  -b KBPS                bitrate: 32 40 48 56 64 80 96 112 128 160 192 224 256 320
                         [stored: @BITRATE@]; with variable bitrate on, the highest
                         bitrate it may use, not a constant one (--vbr off for that)
      --mode MODE        quality | normal | speed  [stored: @MODE@]
      --stereo MODE      joint | stereo | ms  [stored: @STEREO@]
      --vbr LEVEL        off | 1..5  (variable bitrate; 5 is the best)  [stored: @VBR@]
      --bitcut LEVEL     off | 1..4 | auto  (bit saving, with --vbr)  [stored: @BITCUT@]
      --input KIND       classic | any  [stored: @INPUT@]
                         classic: 16-bit WAV files at 32, 44.1 or 48 kHz;
                         any: also *.flac, *.aif, *.aiff, *.aifc and *.w64, and
                         WAV and AIFF of any sample format (24-bit, float) and rate;
                         rates MP3 lacks are converted (96 kHz to 48, 88.2 to
                         44.1), more than two channels folded to stereo
      --save             store the options given here as the new defaults

Instead of encoding:
      --list             print the rows: name, format, size, date, MP3 name,
                         MP3 size, MP3 date, separated by tabs
      --json             print the rows as JSON, one object a line: the seven
                         columns, the full WAV and MP3 paths, whether the file
                         can be encoded (and if not, why) and whether this run
                         would encode it
      --dry-run          print each job as "WAV path -> MP3 path"
      --playlist         write the playlist of the MP3 files, print its path
      --playlist-with-wav  the same, each WAV file before its MP3 file

Names and paths are printed with control characters escaped, so that a name
holding a line break or a tab cannot break lines and columns: a backslash is
written \\, a tab \t, a line break \n, a carriage return \r, any other control
character \xHH. In --json, names take JSON's own escapes, and bytes that are
not UTF-8 are written \udcHH (as Python's surrogateescape reads them back).

Watching a folder:
      --watch            after the run, keep watching FOLDER (with -r, the folders
                         below it, including new ones) and encode each WAV file (with
                         --input any, FLAC and AIFF too) that appears, changes or is
                         moved in, once it is whole: closed by its writer, unchanged
                         in size and time for --settle seconds, and with a header whose
                         sizes agree with its length (recorders write them last; FLAC
                         has none). A file still being written is never taken; one
                         whose header never comes to agree (a crashed recorder) is
                         taken as it is once unchanged for 12 times --settle, at
                         least 60 s. A file moved, copied or linked in is encoded
                         whatever its time. One line per encoded file, with the time
                         of day (and the date when not written to a terminal). A
                         file that fails for a reason that can pass (disk full, a
                         read-only or missing output folder) is tried again. A file
                         system unmounted and mounted again at or above FOLDER is
                         waited for and then watched. Stops on SIGINT (status 130),
                         SIGTERM or SIGHUP (status 0); the MP3 file being written is
                         removed and the one before it kept.
      --settle SECONDS   how long a closed file must stay unchanged (default 5)
      --poll SECONDS     how often folders that send no notifications (network file
                         systems, or past the system's limit of watches) are looked
                         at instead, and failures that can pass tried again
                         (default 30)
  As a user service, watching a folder and those below it (--watch -r):
    systemctl --user enable --now qar-watch@$(systemd-escape --path ~/Recordings).service

Running:
  -j, --jobs N           encode N files at once (default: one per core)
      --threads N        encode each file on N threads; the MP3 is the same for
                         any N (default: the last files of a batch share the cores)
  -q, --quiet            print nothing but errors
  -h, --help             this text
      --version          print the version and exit

Exit status: 0 every chosen file was encoded (or nothing needed it), 1 some file
failed or was skipped (each is named with its reason), 2 usage error, 130
stopped by Ctrl-C (finished MP3 files are kept, none is left half-written).
A folder below FOLDER that cannot be read is named and makes the status 1.
With --watch: 130 after SIGINT, 0 after SIGTERM or SIGHUP, 1 when FOLDER is
removed, moved or renamed.
)";
    // Each key appears once in the text, and replace changes only its first occurrence. No key may
    // be removed from the text, because find would return npos and replace throws
    // std::out_of_range for a position past the end.
    const std::pair<const char*, std::string> fill[] = {
        {"@BITRATE@", std::to_string(stored.bitrate)},
        {"@MODE@", OptionValueName("--mode", stored.quickmode)},
        {"@STEREO@", OptionValueName("--stereo", stored.stereo)},
        {"@VBR@", OptionValueName("--vbr", stored.vbr)},
        {"@BITCUT@", OptionValueName("--bitcut", stored.bitcut)},
        {"@INPUT@", OptionValueName("--input", stored.input)},
    };
    for (const auto& [key, value] : fill)
        text.replace(text.find(key), std::strlen(key), value);
    return text;
}

std::string CliVersionText() {
    return std::string("qar-cli (qar) ") + QAR_VERSION + "\n";
}

// "2/3" gives index 2 and count 3. "4/3" and "0/3" fail the bounds, "3" has no slash, and "2/3/4"
// fails because "3/4" is not a number. index can be written before a later part fails.
bool ParseShard(const std::string& text, int& index, int& count) {
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    return ToInt(text.substr(0, slash), index) && ToInt(text.substr(slash + 1), count) &&
           count >= 1 && index >= 1 && index <= count;
}

CliParse ParseCliOptions(int argc, char** argv, CliOptions& o, std::string& error) {
    // After "--" every argument is taken as FOLDER, even one starting with a dash.
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only long options are split at '=': "--out=DIR" becomes arg "--out" and value "DIR". The
        // size test keeps a bare "--" whole.
        if (!endOfOptions && arg.rfind("--", 0) == 0 && arg.size() > 2) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        // The value of an option that takes one: "--out DIR", "--out=DIR", "-oDIR", "-o DIR".
        auto need = [&](const char* what) -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = arg + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        // "-oDIR" and "-j4" become arg "-o" or "-j" with the rest as the value. After that the
        // later tests compare against the bare letter.
        auto shortWithValue = [&](const char* letter) -> bool {
            if (arg.size() > 2 && arg.compare(0, 2, letter) == 0) {
                value = arg.substr(2);
                arg = letter;
                inlineValue = true;
                return true;
            }
            return arg == letter;
        };
        // Rejects "--all=1" with "--all takes no value". Only long switches can carry an inline
        // value, because only they are split at '='.
        auto flag = [&]() -> bool {
            if (inlineValue) {
                error = arg + " takes no value";
                return false;
            }
            return true;
        };

        // A lone "-" and an empty argument count as FOLDER, not as options.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            if (!o.folder.empty()) {
                error = "only one FOLDER, got \"" + o.folder + "\" and \"" + arg + "\"";
                return CliParse::Error;
            }
            o.folder = arg;
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            return CliParse::Help;
        } else if (arg == "--version") {
            return CliParse::Version;
        } else if (const Flag* f = FindFlag(arg)) {
            if (!flag())
                return CliParse::Error;
            o.*(f->member) = true;
        } else if (shortWithValue("-o") || arg == "--out") {
            if (!need("a folder"))
                return CliParse::Error;
            if (value.empty()) {
                error = "--out needs a folder";
                return CliParse::Error;
            }
            o.outDir = value;
        } else if (shortWithValue("-j") || arg == "--jobs" || arg == "--threads") {
            // -j has become "-j" above; its message names it --jobs, as the help does.
            const bool jobs = arg != "--threads";
            if (!need("a number"))
                return CliParse::Error;
            int n = 0;
            // -j and --threads share the range 1 to 256. "--jobs 0" fails the lower bound.
            if (!ToInt(value, n) || n < 1 || n > 256) {
                error = std::string(jobs ? "--jobs" : "--threads") +
                        " takes a number from 1 to 256, not \"" + value + "\"";
                return CliParse::Error;
            }
            (jobs ? o.jobs : o.threads) = n;
        } else if (arg == "--shard") {
            if (!need("K/N"))
                return CliParse::Error;
            int k = 0, n = 0;
            if (!ParseShard(value, k, n)) {
                error = "--shard takes K/N with 1 <= K <= N, not \"" + value + "\"";
                return CliParse::Error;
            }
            // The text is kept as given once it parses.
            o.shard = value;
        } else if (shortWithValue("-b") || arg == "--bitrate") {
            if (!need("a bitrate"))
                return CliParse::Error;
            int b = 0;
            // Checked here, before anything is stored or encoded: a bitrate MP3 does not
            // have would make every later encoding fail, in the window too once saved.
            if (!ToInt(value, b) || !IsMp3Bitrate(b)) {
                error =
                    "-b takes an MP3 bitrate (32 40 48 56 64 80 96 112 128 160 192 224 "
                    "256 320 kbit/s), not \"" +
                    value + "\"";
                return CliParse::Error;
            }
            o.bitrate = b;
        } else if (arg == "--settle" || arg == "--poll") {
            if (!need("seconds"))
                return CliParse::Error;
            double s = 0;
            if (!ToSeconds(value, s)) {
                error = arg + " takes seconds from 0.05 to 86400, not \"" + value + "\"";
                return CliParse::Error;
            }
            (arg == "--settle" ? o.settle : o.poll) = s;
            (arg == "--settle" ? o.settleGiven : o.pollGiven) = true;
        } else if (const Choices* c = FindChoices(arg)) {
            if (!need(c->accepted))
                return CliParse::Error;
            int v = 0;
            if (!Pick(value, c->choices, v)) {
                error = arg + " takes " + c->accepted + ", not \"" + value + "\"";
                return CliParse::Error;
            }
            o.*(c->member) = v;
        } else {
            error = "unknown option \"" + arg + "\"";
            return CliParse::Error;
        }
    }
    // Checked after the loop, so the FOLDER may come anywhere among the options.
    if (o.folder.empty()) {
        error = "no FOLDER given";
        return CliParse::Error;
    }
    // --json is a form of the list, so "--list --json" asks for one thing.
    const int actions =
        int(o.list || o.json) + int(o.dryRun) + int(o.playlist) + int(o.playlistWithWav);
    // "--dry-run --playlist" counts 2 and is refused, while "--list --json" counts 1.
    if (actions > 1) {
        error =
            "--list (or --json), --dry-run, --playlist and --playlist-with-wav exclude each "
            "other";
        return CliParse::Error;
    }
    // A --watch run must encode, so it cannot be combined with any listing action or with --shard.
    if (o.watch && (actions > 0 || !o.shard.empty())) {
        error = "--watch encodes: it excludes --list, --json, --dry-run, --playlist and --shard";
        return CliParse::Error;
    }
    // --settle and --poll only mean something while watching, so they are refused without --watch.
    if (!o.watch && (o.settleGiven || o.pollGiven)) {
        error = std::string(o.settleGiven ? "--settle" : "--poll") + " needs --watch";
        return CliParse::Error;
    }
    return CliParse::Run;
}

}  // namespace qar
