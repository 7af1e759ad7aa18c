// Fixed-width text helpers: the program's texts are blank-padded on the right
// and compared without their trailing blanks, as the DOS-era records were.
// Bytes are code page 437 and are never transcoded; only a to z change case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

// Assignment to a field of `width` characters: cut or blank-padded.
std::string Fit(std::string_view s, std::size_t width);
// Zero-terminated assignment: cut to width - 1, never padded.
std::string FitZ(std::string_view s, std::size_t width_with_terminator);

bool IsBlank(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);
// Leading blanks removed, the field's width kept (blank-padded on the right).
std::string LeftJustify(std::string_view s);

// Comparisons that ignore trailing blanks; byte (character-code) order.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// Upper case as DOS makes it: a to z only, every other byte as it is.
char UpperAZ(char c);
std::string UpperAZ(std::string_view s);
// Comparisons of the upper-cased texts (trailing blanks count).
bool EqualIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix);

// Column (from 1) of the first occurrence of `needle`, or 0.
std::size_t FindText(std::string_view haystack, std::string_view needle);

// Columns `from` to `to` (1-based, inclusive) of `s`; missing columns are blank.
std::string Columns(std::string_view s, std::size_t from, std::size_t to);

// Pictures.
std::string PictureN3(unsigned value);                // "n3": 3 digits, leading blanks
std::string PictureN9(std::int64_t value);            // "N_9": right-aligned in 9 columns
std::string PictureD1(int year, int month, int day);  // "D1": MM/DD/YY

// The value of a text as a whole number, as the DOS runtime converted it:
// leading blanks skipped, an optional sign, then digits; anything else ends it.
std::int64_t TextToNumber(std::string_view s);

}  // namespace dz
