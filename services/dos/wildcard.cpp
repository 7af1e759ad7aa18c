// DOS find-first matching: both sides become an 11-character FCB form (8 for
// the base, 3 for the extension, blank-padded) and are compared position by
// position. Pure text work; touches nothing.
#include "services/dos/wildcard.h"

#include <string>

#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr std::size_t kBase = 8;
constexpr std::size_t kExt = 3;

// One half of the FCB form: at most `width` characters, "*" filling the rest
// with "?", blanks after.
void AppendField(std::string& out, std::string_view part, std::size_t width, bool is_mask) {
  std::size_t n = 0;
  for (char c : part) {
    if (n == width) break;
    if (is_mask && c == '*') {
      out.append(width - n, '?');
      n = width;
      break;
    }
    out += UpperAZ(c);
    ++n;
  }
  out.append(width - n, ' ');
}

std::string FcbForm(std::string_view name, bool is_mask) {
  std::string out;
  out.reserve(kBase + kExt);
  const std::size_t dot = name.find('.');
  AppendField(out, name.substr(0, dot), kBase, is_mask);
  AppendField(out, dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1), kExt,
              is_mask);
  return out;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  mask = TrimRight(mask);
  if (mask.empty() || name.empty()) return false;
  const std::string n = FcbForm(name, false);
  const std::string m = FcbForm(mask, true);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] != '?' && m[i] != n[i]) return false;
  }
  return true;
}

}  // namespace dz
