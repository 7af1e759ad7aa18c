// Control bytes, line ends, tabs and escape sequences; see control_bytes.h.
#include "services/text/control_bytes.h"

namespace dz {

namespace {

constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;
constexpr char kHeart = 3;
constexpr std::size_t kTabStop = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrintableAscii(char c) { return c >= 32 && c < 127; }

// Where the escape sequence starting at `at` (an ESC) ends: the index after
// its last byte. A CSI ends at its final byte (64-126); one broken off by a
// byte that cannot continue it ends before that byte, so a line end is never
// swallowed.
std::size_t EscapeEnd(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size() || !IsPrintableAscii(text[i])) return i;
  if (text[i] != '[') return i + 1;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 0x20 && c <= 0x3F) continue;  // parameters and intermediates
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    return i;
  }
  return i;
}

}  // namespace

std::string CleanControlBytes(std::string_view text, std::size_t first_column) {
  std::string out;
  out.reserve(text.size());
  std::size_t column = first_column;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == kCtrlZ && line_start) break;
    if (c == '\r' || c == '\n') {
      out.push_back('\n');
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      column = first_column;
      line_start = true;
      continue;
    }
    line_start = false;
    if (c == '\t') {
      const std::size_t to = (column / kTabStop + 1) * kTabStop;
      out.append(to - column, ' ');
      column = to;
      ++i;
    } else if (c == kEsc) {
      i = EscapeEnd(text, i);
    } else if (c == kHeart) {
      i += i + 1 < text.size() && IsDigit(text[i + 1]) ? 2 : 1;
    } else if (static_cast<unsigned char>(c) < 32 || c == 127) {
      ++i;
    } else {
      // A run of printable bytes goes over whole: none of them is looked at again.
      std::size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32 && text[end] != 127)
        ++end;
      out.append(text.substr(i, end - i));
      column += end - i;
      i = end;
    }
  }
  return out;
}

}  // namespace dz
