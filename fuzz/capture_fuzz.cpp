// Capture records: any bytes as a captured file listing, scanned by the
// capture phase for a few waiting uploads, with and without SKIPEXT.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "finder/capture_search.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string path = fuzz::WriteInput("CAPTURE.TXT", data, size);
  std::vector<FileEntry> pending(4);
  const char* names[] = {"A.ZIP", "FOO.ARJ", "FOO.ZIP", "ZZZZZZZZ.LZH"};
  for (std::size_t i = 0; i < pending.size(); ++i) {
    pending[i].name = names[i];
    pending[i].size = static_cast<std::int64_t>(i) * 1000;
  }
  CaptureSettings settings;
  settings.run_date = "01/02/93";
  settings.skip_ext = size > 0 && (data[0] & 1) != 0;
  settings.keep_open = size > 0 && (data[0] & 2) != 0;
  CaptureCallbacks callbacks;
  std::size_t matched = 0;
  callbacks.on_match = [&](const FileEntry&, DescriptionLines& lines, ListingRecord&) {
    if (lines.size() > kMaxCaptureLines) __builtin_trap();
    ++matched;
  };
  callbacks.report_file_error = [](const Status&) {};
  callbacks.stop_dialog = [](std::string_view) { return true; };
  fuzz::NullLog log;
  RunCapturePhase({path}, pending, DriveTable(), settings, log, callbacks);
  if (matched + pending.size() != 4) __builtin_trap();  // every upload once
  return 0;
}
