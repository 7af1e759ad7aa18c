// Code page 437 and Unicode: how the program's bytes look on a modern
// terminal, and which byte a typed character stands for. Pure tables.
#pragma once

#include <string>

namespace dz {

// The glyph of a CP437 byte (0 and 32 are a blank; 1..31 the classic symbols).
char32_t Cp437ToUnicode(unsigned char c);
// Appends the UTF-8 of `u` (a character of the Basic Multilingual Plane, as
// every glyph here is) to `out`.
void AppendUtf8(std::string& out, char32_t u);
// The byte whose glyph is `u`, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t u);

// The plain ASCII stand-in of a CP437 byte, for a terminal whose locale is
// not UTF-8: frames of "+", "-" and "|", "*" for marks, "?" for a letter it
// cannot show, ASCII as it stands. `left` and `right` are the bytes beside it
// on its row: a full block between half blocks or lines is a corner.
char AsciiFor(unsigned char c, unsigned char left, unsigned char right);

}  // namespace dz
