#include "services/text/fixed_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dz {

std::string Fit(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string FitZ(std::string_view s, std::size_t width_with_terminator) {
  std::size_t keep = width_with_terminator == 0 ? 0 : width_with_terminator - 1;
  std::string out(s.substr(0, std::min(s.size(), keep)));
  if (auto nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  return out;
}

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

std::string_view TrimRight(std::string_view s) {
  // Fixed-width fields end in long runs of blanks: eight are passed at a time.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + n - 8, 8);
    if (word != kEightBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string LeftJustify(std::string_view s) { return Fit(TrimLeft(s), s.size()); }

bool SameText(std::string_view a, std::string_view b) { return TrimRight(a) == TrimRight(b); }

int CompareText(std::string_view a, std::string_view b) {
  a = TrimRight(a);
  b = TrimRight(b);
  // Blank padding counts as a blank: "AB" < "AB!" but "AB C" > "AB".
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

char UpperAZ(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAZ(c);
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
  return true;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::size_t FindText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  auto pos = haystack.find(needle);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string Columns(std::string_view s, std::size_t from, std::size_t to) {
  if (from < 1 || to < from) return {};
  std::string out(to - from + 1, ' ');
  for (std::size_t c = from; c <= to && c <= s.size(); ++c) out[c - from] = s[c - 1];
  return out;
}

std::string PictureN3(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3u", value);
  return buf;
}

std::string PictureN9(std::int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%9lld", static_cast<long long>(value));
  return buf;
}

std::string PictureD1(int year, int month, int day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month % 100, day % 100, year % 100);
  return buf;
}

std::int64_t TextToNumber(std::string_view s) {
  s = TrimLeft(s);
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
    if (value > (std::uint64_t{1} << 62)) break;  // far past any count the program keeps
  }
  auto v = static_cast<std::int64_t>(value);
  return negative ? -v : v;
}

}  // namespace dz
