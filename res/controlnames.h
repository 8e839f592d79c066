// The object names of the windows' controls, by the control's id within its window. Ids
// repeat from one window to the next (1019 is a folder switch in the directory bar and a
// bitrate in the options dialog; 1 is each dialog's OK), so a control is found by a name
// that says what it is, unique across the program's windows.
#pragma once

#include <QString>

namespace qar {

// The main window: the directory bar and its controls, the status bar and its panes.
QString MainWindowControlName(int id);
// The options dialog (IDD_OPTIONS is the dialog itself).
QString OptionsControlName(int id);
// The encoding status dialog.
QString StatusControlName(int id);
// The About box (IDD_ABOUT is the box itself).
QString AboutControlName(int id);

}  // namespace qar
