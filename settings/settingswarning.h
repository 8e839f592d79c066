// The one message that the per-user settings could not be saved.
#pragma once

class QWidget;

namespace qar {

class SettingsStore;

// Tells the user, once per program run, that store could not keep what was saved, and
// where it is; says nothing when every write went through.
void WarnIfSettingsUnsaved(QWidget* parent, SettingsStore& store);

}  // namespace qar
