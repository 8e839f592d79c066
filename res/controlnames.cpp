/*
 * Each window's function passes its own id-to-name table to Lookup, which scans it in order and
 * returns the first matching name. An id that is not in the table yields an empty QString. Keeping
 * one table per window lets equal ids live side by side: ID_MP3_DIR_EDIT in the main window and
 * IDC_STATUS_PROGRESS in the status dialog are both 1009, yet they get different names.
 */
#include "res/controlnames.h"

#include <initializer_list>
#include <utility>

#include "res/ids.h"

namespace qar {

namespace {

using NameTable = std::initializer_list<std::pair<int, const char*>>;

// The scan is linear, which suits tables of a few dozen entries at most. The names are ASCII
// literals, so Latin-1 conversion keeps them as written.
QString Lookup(NameTable table, int id) {
    for (const auto& [tableId, name] : table) {
        if (tableId == id)
            return QString::fromLatin1(name);
    }
    return {};
}

}  // namespace

QString MainWindowControlName(int id) {
    // The table mixes bar buttons named by their command ids, the posted ids that the folder edits
    // carry, and the status bar panes.
    return Lookup({{ID_VIEW_DIRBAR, "dirBar"},
                   {ID_ENCODE, "encode"},
                   {ID_OPTIONS, "options"},
                   {ID_WAV_DIR_EDIT, "wavFolder"},
                   {ID_WAV_DIR, "chooseWavFolder"},
                   {IDC_SUBDIR, "subfolders"},
                   {IDC_SAMEDIR, "sameFolder"},
                   {ID_MP3_DIR_EDIT, "mp3Folder"},
                   {ID_MP3_DIR, "chooseMp3Folder"},
                   {ID_VIEW_STATUS_BAR, "statusBar"},
                   {ID_INDICATOR_CAPS, "capsLock"},
                   {ID_INDICATOR_NUM, "numLock"},
                   {ID_INDICATOR_SCRL, "scrollLock"}},
                  id);
}

QString OptionsControlName(int id) {
    // IDOK and IDCANCEL get names prefixed with the dialog, because the status and About dialogs
    // use IDOK too and the names must stay unique.
    return Lookup({{IDD_OPTIONS, "optionsDialog"},     {IDC_BITRATE_320, "bitrate320"},
                   {IDC_BITRATE_256, "bitrate256"},    {IDC_BITRATE_224, "bitrate224"},
                   {IDC_BITRATE_192, "bitrate192"},    {IDC_BITRATE_160, "bitrate160"},
                   {IDC_BITRATE_128, "bitrate128"},    {IDC_BITRATE_112, "bitrate112"},
                   {IDC_BITRATE_96, "bitrate96"},      {IDC_BITRATE_80, "bitrate80"},
                   {IDC_BITRATE_64, "bitrate64"},      {IDC_VBR, "vbr"},
                   {IDC_VBR_LEVEL, "vbrLevel"},        {IDC_MODE_QUALITY, "modeQuality"},
                   {IDC_MODE_NORMAL, "modeNormal"},    {IDC_MODE_SPEED, "modeSpeed"},
                   {IDC_STEREO_JOINT, "stereoJoint"},  {IDC_STEREO_PLAIN, "stereoPlain"},
                   {IDC_STEREO_MS, "stereoMs"},        {IDC_LOWPASS, "lowpass"},
                   {IDC_LOWPASS_LIST, "lowpassLevel"}, {IDC_MS_FILTER, "msFilter"},
                   {IDC_HARMONICS, "harmonics"},       {IDC_BITCUT, "bitcut"},
                   {IDC_BITCUT_LEVEL, "bitcutLevel"},  {IDC_QUALITY_VBR, "qualityVbr"},
                   {IDC_INPUT_ANY, "anyInput"},        {IDOK, "optionsOk"},
                   {IDCANCEL, "optionsCancel"}},
                  id);
}

QString StatusControlName(int id) {
    // IDOK here is the abort button, so it is named for what it does.
    return Lookup({{IDC_STATUS_WAV, "wavFile"},
                   {IDC_STATUS_MP3, "mp3File"},
                   {IDC_STATUS_SETTINGS, "settings"},
                   {IDC_STATUS_TIME, "time"},
                   {IDC_STATUS_PROGRESS_TEXT, "progressText"},
                   {IDC_STATUS_QUALITY, "quality"},
                   {IDC_STATUS_PROGRESS, "progress"},
                   {IDC_PRIORITY_NORMAL, "priorityNormal"},
                   {IDC_PRIORITY_LOW, "priorityLow"},
                   {IDC_PRIORITY_LOWEST, "priorityLowest"},
                   {IDOK, "abort"}},
                  id);
}

QString AboutControlName(int id) {
    // IDD_ABOUT names the box itself, and its IDOK gets a name distinct from the other dialogs' OK
    // buttons.
    return Lookup({{IDD_ABOUT, "about"}, {IDOK, "aboutOk"}, {IDC_HOMEPAGE, "homePage"}}, id);
}

}  // namespace qar
