// The checks a marked row passes before it becomes an encoding job, and the texts the
// Encode command shows.
#pragma once

#include <string>

namespace qar {

inline constexpr const char* kBadRateMessage =
    "Wave file samping rate supports only 44, 48, 32Kbps";
inline constexpr const char* kBadBitsMessage = "Wave file bits supports only 16bit";
inline constexpr const char* kNothingMarkedMessage =
    "エンコードしたいファイルにチェックマークを付けてください";
inline constexpr const char* kAlreadyStartedMessage = "Encoding is already started.";

enum class WavCheck {
    Ok,          // encodable
    Unreadable,  // the header could not be read: skipped without a message
    BadRate,     // kBadRateMessage
    BadBits,     // kBadBitsMessage
};

// The encoder takes 32, 44.1 and 48 kHz (judged by rate / 1000) and 16 bits; rate first.
WavCheck CheckWavFormat(int sampleRate, int bitsPerSample);

// Reads the header of a WAV file and checks its format. With anyInput, any recording the
// library reads passes; only one it cannot read is Unreadable.
WavCheck CheckWavFile(const std::string& path, bool anyInput = false);

// The message to show for a check result, or nullptr when none is shown.
const char* WavCheckMessage(WavCheck check);

// Why the recording at path cannot be read, in the library's words: what the file is when it
// is no recording at all ("is a folder", "empty file"), the reader's own reason for other
// kinds (a broken FLAC), and "cannot read the WAV header" before the reason only for a WAV.
std::string UnreadableReason(const std::string& path, bool anyInput);

}  // namespace qar
