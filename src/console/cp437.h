#pragma once

#include <string>

namespace qn {

// The glyph of a byte in code page 437, the character set of the screens.
char32_t Cp437CodePoint(unsigned char code);

// Appends the UTF-8 form of the byte's glyph, so that no byte ever reaches a
// terminal as a control character of its own.
void AppendCp437AsUtf8(std::string& out, unsigned char code);

} // namespace qn
