// The messages the window shows from the constants of the Qt-free core (format checks,
// scan, playlist), put into the window's language here, at the edge, so the core and
// qar-cli keep their plain texts.
#pragma once

#include <QString>

namespace qar {

// text in the window's language; a text the table does not hold is shown as it is.
QString CoreText(const char* text);

}  // namespace qar
