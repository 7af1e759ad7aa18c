// Code page 437 and Unicode: how the program's bytes look on a modern
// terminal, and which byte a typed character stands for. Pure tables.
#pragma once

namespace dz {

// The glyph of a CP437 byte (0 and 32 are a blank; 1..31 the classic symbols).
char32_t Cp437ToUnicode(unsigned char c);
// The byte whose glyph is `u`, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t u);

}  // namespace dz
