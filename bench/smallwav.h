// The WAV file the listing benchmarks fill their folders with.
#pragma once

#include <string>

namespace bench {

// A 0.1 s 44.1 kHz 16-bit stereo WAV of silence.
inline std::string SmallWav() {
    const auto put32 = [](std::string& s, unsigned v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const unsigned data = 4410 * 4;
    std::string s = "RIFF";
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    s += std::string("\x01\x00\x02\x00", 4);
    put32(s, 44100);
    put32(s, 44100 * 4);
    s += std::string("\x04\x00\x10\x00", 4);
    s += "data";
    put32(s, data);
    s += std::string(data, '\0');
    return s;
}

}  // namespace bench
