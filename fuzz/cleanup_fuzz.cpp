// The FILE_ID.DIZ clean-up: any bytes as the description's lines (split at
// LF, CR dropped), cleaned with the filter, a GONE list and a line limit
// taken from the first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "finder/cleanup.h"
#include "finder/listing_format.h"
#include "fuzz/fuzz_support.h"
#include "services/files/debug_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  if (size < 2) return 0;
  CleanupOptions options;
  options.filter = (data[0] & 1) == 0;
  options.line_limit = static_cast<std::uint8_t>(data[1] % 40);
  std::string_view text = fuzz::AsText(data + 2, size - 2);
  // The first line is the GONE list, as DIZSCOUT.INI gives it.
  const std::size_t nl = text.find('\n');
  options.gone = std::string(text.substr(0, nl == std::string_view::npos ? 0 : nl));
  if (options.gone.size() > 81) options.gone.resize(81);
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);

  DescriptionLines lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
    if (lines.size() >= 251) break;
  }
  if (!line.empty() && lines.size() < 251) lines.push_back(line);

  FileEntry file;
  file.name = "FOO.ZIP";
  file.size = 12345;
  ListingRecord first = PrepareFirstLine(file, "01/02/93");
  fuzz::NullLog log;
  DebugReport report;
  CleanUp(lines, first, options, log, report);
  for (const std::string& l : lines) {
    if (l.size() > 80) __builtin_trap();
  }
  (void)StripGoneWords(std::string(text.substr(0, 46)), options.gone, nullptr);
  return 0;
}
