// Puts the main window where it was when it last closed, and keeps where it is now for the
// next start, through the stored placement text.
#pragma once

class QWidget;

namespace qar {

class SettingsStore;

// Gives window its stored normal rectangle (brought onto a screen if it lies on none), or a
// first-start size when nothing is stored. True when the window was maximized as it closed,
// so that restoring it from minimized goes back to maximized.
bool RestoreWindowPlacement(QWidget* window, const SettingsStore& store);

// Stores window's state and normal rectangle.
void SaveWindowPlacement(const QWidget& window, SettingsStore& store);

}  // namespace qar
