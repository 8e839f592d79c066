/*
 * Turns an encoder's argument vector into EncodeSettings, reporting the first argument it cannot
 * use as a quoted message. Every argument between the program name and the last two is an option:
 * a dash, one letter, and usually a value attached to it. Only -b may take its value from the
 * following argument. Options are applied in order, so a repeated option overwrites the earlier
 * one. The last two arguments are always taken as the input and output paths.
 */
#include "vadav/args.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace vadav {

namespace {

// Reads a whole decimal number (digits only, no sign, no blanks after it).
bool ParseNumber(const char* text, int& value) {
    // An empty value is rejected, so a bare "-q", "-v" or "-c" fails here.
    if (*text == '\0')
        return false;
    long long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        v = v * 10 + (*p - '0');
        // Checking after each digit keeps v at most INT_MAX before the next multiply, so the long
        // long cannot overflow. For example, "2147483648" passes nine digits and fails on the
        // tenth.
        if (v > INT_MAX)
            return false;
    }
    value = int(v);
    return true;
}

std::string Quoted(const char* arg) {
    return std::string("\"") + arg + "\"";
}

}  // namespace

bool ParseArguments(int argc, const char* const* argv, EncodeSettings& settings,
                    std::string& error) {
    // Resetting first gives defaults for options that are not passed and drops values from any
    // earlier call.
    settings = EncodeSettings();
    if (argc < 3 || argv == nullptr) {
        error = "an input and an output path are needed";
        return false;
    }
    // argv[0] is checked as well. A null anywhere is reported before any option is read.
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) {
            error = "argument " + std::to_string(i) + " is missing";
            return false;
        }
    }
    // The paths are never options, whatever they start with.
    const int firstPath = argc - 2;
    // Starting at 1 skips the program name. With argc == 3 there are no options and the loop does
    // not run.
    for (int i = 1; i < firstPath; ++i) {
        const char* arg = argv[i];
        // Checking arg[1] before reading rest keeps arg + 2 inside the string. Both a lone "-" and
        // an argument without a dash are rejected.
        if (arg[0] != '-' || arg[1] == '\0') {
            error = "unexpected argument " + Quoted(arg);
            return false;
        }
        const char option = arg[1];
        const char* rest = arg + 2;
        switch (option) {
            case 'b': {
                // The engine passes "-b 128" as one argument; "-b128" and "-b" "128" are
                // accepted too.
                while (*rest == ' ')
                    ++rest;
                std::string shown = Quoted(arg);
                if (*rest == '\0') {
                    // The value may not be taken from a path. For prog -b in out, argc is 4 and
                    // firstPath is 2, so i + 1 == 2 fails.
                    if (i + 1 >= firstPath) {
                        error = "missing bitrate after " + shown;
                        return false;
                    }
                    // Pre-incrementing i consumes the value, so the loop does not read it again as
                    // an option.
                    rest = argv[++i];
                    shown += " " + Quoted(rest);
                }
                int kbps = 0;
                if (!ParseNumber(rest, kbps)) {
                    error = "bad bitrate in " + shown;
                    return false;
                }
                if (!IsLayer3Bitrate(kbps)) {
                    error = "bitrate in " + shown + " is not an MP3 bitrate";
                    return false;
                }
                settings.bitrate = kbps;
                break;
            }
            case 'q': {
                int q = 0;
                // No sign is accepted, so q is never negative and only 0 to 3 pass.
                if (!ParseNumber(rest, q) || q > 3) {
                    error = "bad quality mode " + Quoted(arg) + " (-q0 to -q3)";
                    return false;
                }
                settings.quickmode = q;
                break;
            }
            case 'm':
                // These are whole-string matches, so "-mjx" is rejected.
                if (std::strcmp(rest, "j") == 0) {
                    settings.stereo = StereoMode::Joint;
                } else if (std::strcmp(rest, "s") == 0) {
                    settings.stereo = StereoMode::Stereo;
                } else if (std::strcmp(rest, "J") == 0) {
                    settings.stereo = StereoMode::JointForcedMs;
                } else {
                    error = "bad stereo mode " + Quoted(arg) + " (-mj, -ms or -mJ)";
                    return false;
                }
                break;
            case 'v': {
                int level = 0;
                if (!ParseNumber(rest, level) || level > kMaxVbrLevel) {
                    error = "bad variable bitrate level " + Quoted(arg) + " (-v0 to -v5)";
                    return false;
                }
                settings.vbrLevel = level;
                break;
            }
            case 'c': {
                if (std::strcmp(rest, "a") == 0) {
                    settings.bitcutAuto = true;
                    // -ca clears any numeric level and -cN clears auto, so whichever -c comes last
                    // decides.
                    settings.bitcut = 0;
                    break;
                }
                int steps = 0;
                if (!ParseNumber(rest, steps) || steps > kMaxBitSaving) {
                    error = "bad bit saving level " + Quoted(arg) + " (-c0 to -c4 or -ca)";
                    return false;
                }
                settings.bitcut = steps;
                settings.bitcutAuto = false;
                break;
            }
            case 'i':
                // -ic reads WAV files only, as always; -ia any recording, converted to a rate
                // and a channel count MP3 has.
                if (std::strcmp(rest, "a") == 0) {
                    settings.anyInput = true;
                } else if (std::strcmp(rest, "c") == 0) {
                    settings.anyInput = false;
                } else {
                    error = "bad input setting " + Quoted(arg) + " (-ic or -ia)";
                    return false;
                }
                break;
            case 'd':
                // Only the exact "-d1" is accepted. Any other -d value is reported as an unknown
                // option.
                if (std::strcmp(rest, "1") != 0) {
                    error = "unknown option " + Quoted(arg);
                    return false;
                }
                settings.mmx = true;
                break;
            default:
                error = "unknown option " + Quoted(arg);
                return false;
        }
    }
    settings.input = argv[firstPath];
    settings.output = argv[firstPath + 1];
    // An empty input path is reported first when both paths are empty.
    if (settings.input.empty() || settings.output.empty()) {
        error = settings.input.empty() ? "the input path is empty" : "the output path is empty";
        return false;
    }
    return true;
}

}  // namespace vadav
