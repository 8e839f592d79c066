#include "frame/windowplacement.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace qar {

namespace {

constexpr int kPlacementFields = 10;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The value of c as a digit of base, or -1.
int DigitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// One "%i" number at p, as sscanf reads it: blanks, a sign, then "0x" hexadecimal, a leading
// "0" octal, otherwise decimal, as far as the digits of that base go ("08" is 0 followed by
// an 8). A bare "0x" reads as 0, as the C library takes it. False when no number starts at p,
// or when it does not fit an int: sscanf's result would be undefined there, and a window
// placed at a wrapped-around number helps no one.
bool ReadInteger(const char*& p, const char* end, int& value) {
    while (p != end && IsBlank(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p != end && *p == '0') {
        base = 8;
        if (p + 1 != end && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
            if (p == end || DigitValue(*p, base) < 0) {
                value = 0;
                return true;
            }
        }
    }
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    bool any = false;
    for (int d; p != end && (d = DigitValue(*p, base)) >= 0; ++p) {
        any = true;
        // Kept just past the limit, so a long run of digits cannot overflow the sum.
        magnitude = std::min(magnitude * base + d, kLimit + 1);
    }
    if (!any || magnitude > (negative ? kLimit : kLimit - 1))
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

std::optional<WindowPlacement> ParseWindowPlacement(const std::string& text) {
    // Read as sscanf("%i:%i:...") reads it, taken when all ten numbers were read, so a text
    // edited by hand means what the C library makes of it. Like sscanf, it ends at a NUL.
    int values[kPlacementFields] = {};
    const char* p = text.c_str();
    const char* const end = p + std::strlen(p);
    for (int i = 0; i < kPlacementFields; ++i) {
        // The separator must follow the number at once: a blank before it is a mismatch.
        if (i > 0) {
            if (p == end || *p != ':')
                return std::nullopt;
            ++p;
        }
        if (!ReadInteger(p, end, values[i]))
            return std::nullopt;
    }
    // Whatever follows the tenth number is not looked at.
    WindowPlacement w;
    w.flags = values[0];
    w.showCmd = values[1];
    w.minX = values[2];
    w.minY = values[3];
    w.maxX = values[4];
    w.maxY = values[5];
    w.left = values[6];
    w.top = values[7];
    w.right = values[8];
    w.bottom = values[9];
    return w;
}

std::string FormatWindowPlacement(const WindowPlacement& w) {
    char buf[12 * kPlacementFields + 1];
    std::snprintf(buf, sizeof buf, "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", w.flags, w.showCmd, w.minX,
                  w.minY, w.maxX, w.maxY, w.left, w.top, w.right, w.bottom);
    return buf;
}

}  // namespace qar
