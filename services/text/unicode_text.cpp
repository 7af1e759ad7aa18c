// UTF-8 and UTF-16 descriptions to CP437; see unicode_text.h. iconv rather
// than tables of our own for the letters: glibc's CP437 charmap and its
// transliteration tables are kept with the C library, and C.UTF-8's tables
// (part of glibc since 2.35) reduce accented letters to their base letter,
// which the bare C locale does not. Without that locale those letters become
// "?". Punctuation alone has a small table of our own, in front of iconv.
#include "services/text/unicode_text.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace dz {

namespace {

// The locale whose transliteration iconv uses, made once and never changed.
locale_t TransliterationLocale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
      l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Makes `locale` the calling thread's for the scope (none: nothing changes).
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t locale)
      : saved_(locale != static_cast<locale_t>(0) ? ::uselocale(locale)
                                                  : static_cast<locale_t>(0)) {}
  ~ThreadLocale() {
    if (saved_ != static_cast<locale_t>(0)) ::uselocale(saved_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t saved_;
};

class Converter {
 public:
  explicit Converter(const char* from) : cd_(::iconv_open("CP437//TRANSLIT", from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

unsigned char Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the malformed or unwritable character at the start of `rest`,
// so that conversion can go on after it.
std::size_t BadCharacterLength(std::string_view rest, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) {
    std::size_t n = 1;
    while (n < rest.size() && n < 4 && (Byte(rest, n) & 0xC0) == 0x80) ++n;
    return n;
  }
  if (rest.size() < 4) return std::min<std::size_t>(2, rest.size());
  const std::size_t high = encoding == TextEncoding::kUtf16Le ? 1 : 0;
  const bool lead_surrogate = (Byte(rest, high) & 0xFC) == 0xD8;
  const bool trail_surrogate = (Byte(rest, 2 + high) & 0xFC) == 0xDC;
  return lead_surrogate && trail_surrogate ? 4 : 2;
}

// Punctuation of modern editors, written the way an ASCII author would. It
// comes before iconv: glibc writes an em dash as "--", which the clean-up
// then strips as a tag, a bullet as "o" and a no-break space as CP437's
// invisible 255, and without the C.UTF-8 locale most of these as "?".
// Sorted by code point.
struct Punctuation {
  char32_t code;
  std::string_view ascii;
};
constexpr Punctuation kPunctuation[] = {
    {0x00A0, " "},    // no-break space
    {0x00AD, ""},     // soft hyphen
    {0x2000, " "},    // en quad
    {0x2001, " "},    // em quad
    {0x2002, " "},    // en space
    {0x2003, " "},    // em space
    {0x2004, " "},    // three-per-em space
    {0x2005, " "},    // four-per-em space
    {0x2006, " "},    // six-per-em space
    {0x2007, " "},    // figure space
    {0x2008, " "},    // punctuation space
    {0x2009, " "},    // thin space
    {0x200A, " "},    // hair space
    {0x200B, ""},     // zero width space
    {0x200C, ""},     // zero width non-joiner
    {0x200D, ""},     // zero width joiner
    {0x2010, "-"},    // hyphen
    {0x2011, "-"},    // non-breaking hyphen
    {0x2012, "-"},    // figure dash
    {0x2013, "-"},    // en dash
    {0x2014, "-"},    // em dash
    {0x2015, "-"},    // horizontal bar
    {0x2018, "'"},    // left single quotation mark
    {0x2019, "'"},    // right single quotation mark
    {0x201A, "'"},    // single low-9 quotation mark
    {0x201B, "'"},    // single high-reversed-9 quotation mark
    {0x201C, "\""},   // left double quotation mark
    {0x201D, "\""},   // right double quotation mark
    {0x201E, "\""},   // double low-9 quotation mark
    {0x201F, "\""},   // double high-reversed-9 quotation mark
    {0x2022, "*"},    // bullet
    {0x2023, "*"},    // triangular bullet
    {0x2026, "..."},  // horizontal ellipsis
    {0x202F, " "},    // narrow no-break space
    {0x2032, "'"},    // prime
    {0x2033, "\""},   // double prime
    {0x2039, "<"},    // single left-pointing angle quotation mark
    {0x203A, ">"},    // single right-pointing angle quotation mark
    {0x2043, "*"},    // hyphen bullet
    {0x205F, " "},    // medium mathematical space
    {0x2060, ""},     // word joiner
    {0x2212, "-"},    // minus sign
    {0x25AA, "*"},    // black small square
    {0x25CF, "*"},    // black circle
    {0x25E6, "*"},    // white bullet
    {0x3000, " "},    // ideographic space
    {0xFEFF, ""},     // zero width no-break space (a mark inside the text)
};
static_assert(std::is_sorted(std::begin(kPunctuation), std::end(kPunctuation),
                             [](const Punctuation& a, const Punctuation& b) {
                               return a.code < b.code;
                             }));

const Punctuation* FindPunctuation(char32_t code) {
  const auto* it = std::lower_bound(std::begin(kPunctuation), std::end(kPunctuation), code,
                                    [](const Punctuation& p, char32_t c) { return p.code < c; });
  return it != std::end(kPunctuation) && it->code == code ? it : nullptr;
}

// `text` with the punctuation of the table written in ASCII, in `encoding`
// still; everything else (malformed sequences too) as it was, for iconv.
std::string AsciiPunctuation(std::string_view text, TextEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  if (encoding == TextEncoding::kUtf8) {
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char b = Byte(text, i);
      // Every entry is two or three bytes long in UTF-8.
      const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 0;
      const Punctuation* p = nullptr;
      if (length > 0 && i + length <= text.size()) {
        char32_t code = b & (length == 2 ? 0x1F : 0x0F);
        bool whole = true;
        for (std::size_t k = 1; k < length; ++k) {
          whole = whole && (Byte(text, i + k) & 0xC0) == 0x80;
          code = (code << 6) | (Byte(text, i + k) & 0x3F);
        }
        if (whole && (length == 2 || code >= 0x800)) p = FindPunctuation(code);  // not overlong
      }
      if (p != nullptr) {
        out += p->ascii;
        i += length;
      } else {
        out.push_back(text[i]);
        ++i;
      }
    }
    return out;
  }
  const bool little = encoding == TextEncoding::kUtf16Le;
  std::size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    const char32_t code = little ? Byte(text, i) | (Byte(text, i + 1) << 8)
                                 : (Byte(text, i) << 8) | Byte(text, i + 1);
    const Punctuation* p = FindPunctuation(code);
    if (p == nullptr) {
      out.append(text.substr(i, 2));
      continue;
    }
    for (char c : p->ascii) {
      out.push_back(little ? c : '\0');
      out.push_back(little ? '\0' : c);
    }
  }
  out.append(text.substr(i));
  return out;
}

const char* IconvName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return "UTF-8";
    case TextEncoding::kUtf16Le:
      return "UTF-16LE";
    case TextEncoding::kUtf16Be:
      return "UTF-16BE";
    case TextEncoding::kCp437:
      break;
  }
  return nullptr;
}

}  // namespace

bool IsValidUtf8(std::string_view text, bool allow_cut_end) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = Byte(text, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;   // overlong
      if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= text.size()) return allow_cut_end;
      const unsigned char c = Byte(text, i + k);
      if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

DetectedEncoding DetectEncoding(std::string_view text) {
  if (text.size() >= 2 && Byte(text, 0) == 0xFF && Byte(text, 1) == 0xFE)
    return {TextEncoding::kUtf16Le, 2};
  if (text.size() >= 2 && Byte(text, 0) == 0xFE && Byte(text, 1) == 0xFF)
    return {TextEncoding::kUtf16Be, 2};
  const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
  const std::string_view rest = text.substr(marked ? 3 : 0);
  bool high = false;
  for (char c : rest) high = high || static_cast<unsigned char>(c) >= 0x80;
  if (high && IsValidUtf8(rest, true)) return {TextEncoding::kUtf8, marked ? 3u : 0u};
  return {TextEncoding::kCp437, marked ? 3u : 0u};
}

std::string ToCp437(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp437) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const ThreadLocale scope(TransliterationLocale());
  const Converter converter(IconvName(encoding));
  if (!converter.ok()) {
    // No converter at all: keep what is plain ASCII, mark the rest.
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
  }
  std::string ascii = AsciiPunctuation(text, encoding);
  std::array<char, 4096> buffer;
  char* in = ascii.data();
  std::size_t in_left = ascii.size();
  while (in_left > 0) {
    char* to = buffer.data();
    std::size_t to_left = buffer.size();
    const std::size_t r = ::iconv(converter.get(), &in, &in_left, &to, &to_left);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer.data(), static_cast<std::size_t>(to - buffer.data()));
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL) break;  // a sequence cut off by the cap
    const std::size_t skip = BadCharacterLength(std::string_view(in, in_left), encoding);
    out.push_back('?');
    in += skip;
    in_left -= skip;
  }
  return out;
}

std::string DecodeToCp437(std::string_view text) {
  const DetectedEncoding detected = DetectEncoding(text);
  return ToCp437(text.substr(detected.bom_size), detected.encoding);
}

}  // namespace dz
