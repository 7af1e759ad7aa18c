// Descriptions written on modern machines: text that starts with a UTF-16
// byte-order mark, or that is valid UTF-8 holding bytes above 127, is
// decoded and written in code page 437, the listings' code page. Everything
// else is taken to be CP437 already and stays as it is. Punctuation goes
// through a table of our own; the rest is glibc's iconv (CP437//TRANSLIT)
// under the C.UTF-8 locale, whose tables map accented letters CP437 lacks
// to their base letter. Touches nothing but the text handed in.
#pragma once

#include <string>
#include <string_view>

namespace dz {

enum class TextEncoding { kCp437, kUtf8, kUtf16Le, kUtf16Be };

struct DetectedEncoding {
  TextEncoding encoding = TextEncoding::kCp437;
  std::size_t bom_size = 0;  // bytes of the byte-order mark at the start
};

// UTF-16 by its byte-order mark (FF FE, FE FF); UTF-8 when the text is valid
// UTF-8 and holds a byte above 127, with or without its mark (EF BB BF); a
// sequence cut off by the end of the text counts as valid, since members
// are read to a cap. A UTF-8 mark before text that is not UTF-8 is still
// reported as its bom_size, so that it can be dropped.
DetectedEncoding DetectEncoding(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF); with `allow_cut_end`, an incomplete last
// sequence is accepted.
bool IsValidUtf8(std::string_view text, bool allow_cut_end);

// `text` in `encoding` (its mark already dropped) as CP437: typographic
// punctuation as its ASCII look-alike ("-" for any dash, straight quotes for
// curly ones, "..." for an ellipsis, "*" for a bullet, a blank for any
// space, nothing for a zero-width character), other characters CP437 has
// mapped exactly, the rest transliterated (a base letter for an accented
// one), and what cannot be written (and any malformed sequence) becomes
// "?". kCp437 returns the text unchanged.
std::string ToCp437(std::string_view text, TextEncoding encoding);

// DetectEncoding, then ToCp437 of what follows the mark.
std::string DecodeToCp437(std::string_view text);

}  // namespace dz
