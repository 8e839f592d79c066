// The orders a header click puts the file list in: by name (column 0) or by WAV size
// (column 2). Both take the direction as given; the list flips it on every header click.
#pragma once

#include <string>
#include <vector>

#include "core/filerow.h"

namespace qar {

// Negative, zero or positive as first sorts before, with or after second. Names are compared
// ignoring the case of ASCII letters, other bytes by their unsigned values; but when one name
// starts with "." and the other does not, the first bytes decide as signed values whatever the
// direction, which puts subfolder rows ("..") after names starting with digits and letters
// and before names starting with a space, "!", "-" or a non-ASCII byte (Japanese names).
int CompareByName(const std::string& first, const std::string& second, bool ascending);

// Negative, zero or positive by the leading decimal number of two size cells ("9K" < "10K").
int CompareBySize(const std::string& first, const std::string& second, bool ascending);

// Sorts rows by column kColName or kColWavSize and returns true; any other column sorts
// nothing and returns false. Rows that compare equal keep their order.
bool SortRows(std::vector<FileRow>& rows, int column, bool ascending);

}  // namespace qar
