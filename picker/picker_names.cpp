// Host names as the picker shows them. Pure text work.
#include "picker/picker_names.h"

#include "services/forms/cp437.h"

namespace dz {
namespace {

constexpr char kUnshown = '?';

// Length of the UTF-8 sequence that `lead` begins, 0 when it begins none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string ShownText(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size();) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x80) {
      const bool shown = c >= 0x20 && c != 0x7F;
      out += shown ? static_cast<char>(c) : kUnshown;
      ++i;
      continue;
    }
    const std::size_t n = SequenceLength(c);
    char32_t u = n == 0 ? 0 : c & (0x7F >> n);
    bool valid = n != 0 && i + n <= host.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char cont = static_cast<unsigned char>(host[i + k]);
      valid = (cont & 0xC0) == 0x80;
      u = (u << 6) | (cont & 0x3F);
    }
    if (!valid) {
      out += kUnshown;
      ++i;
      continue;
    }
    const int byte = UnicodeToCp437(u);
    out += byte >= 0x80 ? static_cast<char>(byte) : kUnshown;
    i += n;
  }
  return out;
}

std::string ShownName(std::string_view host) {
  std::string out = ShownText(host);
  for (char& c : out) {
    if (c == '\\') c = kUnshown;
  }
  return out;
}

std::string CutAtEnd(std::string_view shown, std::size_t width) {
  if (shown.size() <= width) return std::string(shown);
  if (width == 0) return {};
  std::string out(shown.substr(0, width - 1));
  out += kCutAfter;
  return out;
}

std::string CutAtStart(std::string_view shown, std::size_t width) {
  if (shown.size() <= width) return std::string(shown);
  if (width == 0) return {};
  std::string out(1, kCutBefore);
  out += shown.substr(shown.size() - (width - 1));
  return out;
}

}  // namespace dz
