// UTF-8 and UTF-16 descriptions to CP437; see unicode_text.h. iconv rather
// than tables of our own: glibc's CP437 charmap and its transliteration
// tables are kept with the C library, and C.UTF-8's tables (part of glibc
// since 2.35) reduce accented letters to their base letter, which the bare
// C locale does not. Without that locale those letters become "?".
#include "services/text/unicode_text.h"

#include <iconv.h>
#include <locale.h>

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
  std::array<char, 4096> buffer;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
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
