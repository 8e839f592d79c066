// The texts of the tag formats, whatever script their writers used, as UTF-8: RIFF INFO texts
// (UTF-8, else code page 932, else Latin-1), AIFF's text chunks (UTF-8, else Mac Roman), ID3v2's
// Latin-1, UTF-16 and UTF-8. A text its reader cut at a limit is judged without the character
// cut in two.
#pragma once

#include <cstddef>
#include <string>

namespace vadav {

// Latin-1 (every byte one character) to UTF-8.
std::string Latin1ToUtf8(const std::string& s);

// Is the text well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)?
bool IsUtf8(const std::string& s);

// A text meant to be UTF-8 (Vorbis comments, ID3v2's UTF-8 texts): as it is when it is, else
// taken for Latin-1, which old tag writers put there.
std::string FromUtf8(const std::string& s);

// A RIFF INFO text: UTF-8 when it is, else code page 932 when it is, else Latin-1. cut: the
// header reader kept only its start.
std::string FromInfo(const std::string& s, bool cut);

// An AIFF text chunk: meant to be ASCII; UTF-8 when it is, else Mac Roman, the code page of
// the machines that wrote AIFF. cut: only its start was read.
std::string FromAiff(const std::string& s, bool cut);

// UTF-16 (with a byte order mark, or big-endian without one) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const unsigned char* p, std::size_t n, bool bigEndian);

}  // namespace vadav
