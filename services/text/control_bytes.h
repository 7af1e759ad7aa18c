// What a description may hold once it enters from outside (an archive
// member, a captured listing line): printable CP437 bytes and line ends, and
// nothing a caller's terminal would act on. Touches nothing but the text
// handed in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// `text` with every line ended by LF alone: CR LF, a bare CR and a bare LF
// each end a line. A tab becomes blanks up to the next column that is a
// multiple of 8 (`first_column` is the column, from 0, where the text
// begins on its line). A complete ANSI escape sequence (ESC "[" parameters
// and a final byte, or ESC and one printable character) goes whole, as does
// an escape cut off by the end of its line; a heart colour code (byte 3 and
// one digit) goes whole. Every other byte below 32, and 127, is dropped. A
// Ctrl-Z where a line would begin ends the text, as it ends a DOS text file.
// Bytes above 127 are kept.
std::string CleanControlBytes(std::string_view text, std::size_t first_column = 0);

}  // namespace dz
