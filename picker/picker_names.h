// How host names and paths look in the picker's narrow rows: host bytes
// (UTF-8 on a modern disk) turned into code page 437 glyphs, and texts too
// wide for their columns cut with a visible mark rather than silently. Pure
// text work; touches nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dz {

// Marks where a shown text was cut: after the head of a name, before the
// tail of a path. Neither is a character of a DOS name.
inline constexpr char kCutAfter = '\xAF';   // >>
inline constexpr char kCutBefore = '\xAE';  // <<

// `host` as code page 437 text: characters the code page lacks, control
// characters and bytes that are no UTF-8 show as "?".
std::string ShownText(std::string_view host);
// The same for one name; a backslash (the program's separator, which would
// make a name read as a path, or as "..\") shows as "?" too.
std::string ShownName(std::string_view host);

// The first `width` characters of `shown`; a longer text keeps width - 1 of
// them and ends in kCutAfter.
std::string CutAtEnd(std::string_view shown, std::size_t width);
// The last `width` characters; a longer text starts with kCutBefore.
std::string CutAtStart(std::string_view shown, std::size_t width);

}  // namespace dz
