/*
 * Works out the engine options of a run. StoredOptions copies the stored view options, and
 * RunOptions lays each option given on the command line over such a set. SaveGivenOptions writes
 * back only the given ones. PrintSettings prints the line for a finished set, adding a note on
 * what -b means under variable bitrate.
 */
#include "cli/runoptions.h"

#include <cstdlib>
#include <string>

#include "cli/outputtext.h"
#include "core/statusformat.h"
#include "settings/optionsettings.h"
#include "settings/settingskeys.h"

namespace qar {

EngineOptions StoredOptions(const SettingsStore& store) {
    const ViewSettings stored = LoadViewSettings(store);
    EngineOptions e;
    e.bitrate = stored.options.bitrate;
    e.quickmode = stored.options.quickmode;
    e.stereo = stored.options.stereo;
    e.vbr = stored.options.vbr;
    e.bitcut = stored.options.bitcut;
    e.mmx = stored.options.mmx;
    e.input = stored.options.input;
    return e;
}

EngineOptions RunOptions(const CliOptions& o, const EngineOptions& stored) {
    // Starting from a copy keeps fields the command line cannot set, such as mmx, at their stored
    // value.
    EngineOptions e = stored;
    // An option not given keeps the stored one: no -b with 192 stored gives 192.
    e.bitrate = o.bitrate.value_or(stored.bitrate);
    e.quickmode = o.quickmode.value_or(stored.quickmode);
    e.stereo = o.stereo.value_or(stored.stereo);
    e.vbr = o.vbr.value_or(stored.vbr);
    e.bitcut = o.bitcut.value_or(stored.bitcut);
    e.input = o.input.value_or(stored.input);
    return e;
}

void SaveGivenOptions(const CliOptions& o, SettingsStore& store) {
    // Only options actually given are written; the rest of the stored settings stay untouched.
    if (o.bitrate)
        store.WriteInt(kSectionOption, kKeyBitrate, *o.bitrate);
    if (o.quickmode)
        store.WriteInt(kSectionOption, kKeyQuickmode, *o.quickmode);
    if (o.stereo)
        store.WriteInt(kSectionOption, kKeyStereo, *o.stereo);
    if (o.vbr)
        store.WriteInt(kSectionOption, kKeyVbr, *o.vbr);
    if (o.bitcut)
        store.WriteInt(kSectionOption, kKeyBitcut, *o.bitcut);
    // The input option is saved through SaveInput rather than as a plain integer.
    if (o.input)
        SaveInput(store, *o.input);
}

// Normal mode always encodes with variable bitrate (level 1 unless one is set), so the line
// says so as the status window's does. Its words follow the window's language rule.
void PrintSettings(std::FILE* out, const CliOptions& o, const EngineOptions& e) {
    // A nonzero level means variable bitrate is in effect, whether set by --vbr or by the mode.
    const int level = EffectiveVbrLevel(e);
    const StatusWords words = SettingsWords(std::getenv("QAR_LANG"), std::getenv("LC_ALL"),
                                            std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    // The bitrate goes to SettingsLine negated while a variable bitrate level applies, and as it
    // is otherwise.
    std::string line =
        SettingsLine(level != 0 ? -e.bitrate : e.bitrate, level, e.stereo, e.quickmode, words);
    if (level != 0)
        line += ", bit saving " + OptionValueName("--bitcut", e.bitcut);
    if (e.input != 0)
        line += ", input any (other rates converted, more than two channels folded to stereo)";
    std::fprintf(out, "settings: %s\n", line.c_str());
    // The note only matters when -b was given and variable bitrate still applies.
    if (level == 0 || !o.bitrate)
        return;
    // A nonzero vbr is the user's own level; otherwise the level came from normal mode.
    if (e.vbr != 0) {
        std::fprintf(out,
                     "note: variable bitrate (level %d) is on, so -b %d is the highest bitrate "
                     "it may use, not a constant one; add --vbr off for a constant %d kbit/s\n",
                     e.vbr, e.bitrate, e.bitrate);
    } else {
        std::fprintf(out,
                     "note: normal mode always encodes with variable bitrate (level 1), so -b %d "
                     "is the highest bitrate it may use; --mode quality or --mode speed with "
                     "--vbr off gives a constant %d kbit/s\n",
                     e.bitrate, e.bitrate);
    }
}

}  // namespace qar
