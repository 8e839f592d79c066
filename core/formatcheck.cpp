/*
 * Decides whether a recording can be encoded and words why not. CheckWavFile reads the WAV header
 * and passes the rate and bits to CheckWavFormat. With anyInput, a file that fails gets a second
 * chance through the vadav reader. UnreadableReason builds the text shown for a file that cannot
 * be read, and WavCheckMessage maps a check result to the message shown for it.
 */
#include "core/formatcheck.h"

#include "vadav/vadav.h"

namespace qar {

WavCheck CheckWavFormat(int sampleRate, int bitsPerSample) {
    // Integer division on purpose: 44100 and 44999 Hz both count as 44.
    const int k = sampleRate / 1000;
    // Accepted rates are 32000–32999, 44000–44999 and 48000–48999 Hz. Rate is checked before bits,
    // so a 96 kHz 24-bit file gives BadRate, not BadBits.
    if (k != 44 && k != 48 && k != 32)
        return WavCheck::BadRate;
    if (bitsPerSample != 16)
        return WavCheck::BadBits;
    return WavCheck::Ok;
}

WavCheck CheckWavFile(const std::string& path, bool anyInput) {
    int rate = 0, bits = 0, channels = 0, format = 0;
    const bool wav = readWavInfo(path.c_str(), &rate, &bits, &channels, &format) == 0;
    const WavCheck check = wav ? CheckWavFormat(rate, bits) : WavCheck::Unreadable;
    // With anyInput, even a WAV that reads but fails the format test (a 96 kHz file) passes when
    // the library can read it.
    if (!anyInput || check == WavCheck::Ok)
        return check;
    return vadav_read_sound_info(path.c_str(), nullptr, nullptr, nullptr, nullptr) == 0
               ? WavCheck::Ok
               : WavCheck::Unreadable;
}

std::string UnreadableReason(const std::string& path, bool anyInput) {
    // Starts empty, so a call that reports a problem but writes no text falls through to the
    // generic reasons below.
    char text[256] = "";
    const bool told =
        vadav_sound_problem(path.c_str(), anyInput ? 1 : 0, text, int(sizeof text)) != 0 &&
        text[0] != '\0';
    const std::string why = told ? text : "";
    // A folder, a device or an empty file has no header to speak of.
    if (why == "is a folder" || why == "not a regular file" || why == "empty file")
        return why;
    // The extension is the text after the last dot, lowercased byte by byte, so "Take1.WAV" counts
    // as a WAV.
    const std::size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext != "wav")
        return why.empty() ? "cannot be read" : why;
    return why.empty() ? "cannot read the WAV header" : "cannot read the WAV header: " + why;
}

const char* WavCheckMessage(WavCheck check) {
    switch (check) {
        case WavCheck::BadRate:
            return kBadRateMessage;
        case WavCheck::BadBits:
            return kBadBitsMessage;
        case WavCheck::Ok:
        // Neither result shows a message; an Unreadable row is skipped silently.
        case WavCheck::Unreadable:
            break;
    }
    return nullptr;
}

}  // namespace qar
