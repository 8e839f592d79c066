/*
 * Orders file-list rows for a header click: SortRows picks a comparator by column and runs a
 * stable sort with it. Names fold ASCII case, but a leading "." against any other first byte
 * decides by signed byte values in either direction; sizes compare by each cell's leading digits.
 */
#include "core/rowsort.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qar {

namespace {

int CompareIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int LeadingNumber(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // The cap of 2^30 keeps value*10 within long and the result within int, so the difference
        // in CompareBySize cannot overflow; a cell not starting with a digit counts as 0.
        value = std::min(value * 10 + (c - '0'), 1L << 30);
    }
    return static_cast<int>(value);
}

}  // namespace

int CompareByName(const std::string& first, const std::string& second, bool ascending) {
    const int a = first.empty() ? 0 : static_cast<signed char>(first[0]);
    const int b = second.empty() ? 0 : static_cast<signed char>(second[0]);
    // ".." against "a" gives 97 - 46 = 51, so ".." sorts after; against a byte 0xE3 (signed -29)
    // it gives -75, so before.
    if ((a == '.' || b == '.') && a != b)
        return b - a;
    return ascending ? CompareIgnoringAsciiCase(first, second)
                     : CompareIgnoringAsciiCase(second, first);
}

int CompareBySize(const std::string& first, const std::string& second, bool ascending) {
    const int a = LeadingNumber(first);
    const int b = LeadingNumber(second);
    return ascending ? a - b : b - a;
}

bool SortRows(std::vector<FileRow>& rows, int column, bool ascending) {
    int (*compare)(const std::string&, const std::string&, bool) = nullptr;
    if (column == kColName)
        compare = CompareByName;
    else if (column == kColWavSize)
        compare = CompareBySize;
    else
        return false;
    // The name order is not transitive across the "." rule, so the sort must be one that
    // stays within bounds whatever the comparisons say: a merge sort is.
    std::stable_sort(rows.begin(), rows.end(), [&](const FileRow& x, const FileRow& y) {
        return compare(x.Text(column), y.Text(column), ascending) < 0;
    });
    return true;
}

}  // namespace qar
