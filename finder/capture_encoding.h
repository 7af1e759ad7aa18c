// How a captured listing is written, and a CP437 copy of one written in
// UTF-16, so that its lines can be read as any other capture file's (the
// scan's positions are byte offsets of CP437 lines). The copy lives in the
// temporary directory only while its capture file is scanned; the capture
// file itself is only read. Touches: the copy.
#pragma once

#include <string>

#include "services/text/status.h"
#include "services/text/unicode_text.h"

namespace dz {

// What the first 64 KiB of the file say (UTF-16 by its mark, UTF-8 when
// valid with a byte above 127, CP437 otherwise or when it cannot be read).
DetectedEncoding CaptureFileEncoding(const std::string& host_path);

class Cp437Copy {
 public:
  Cp437Copy() = default;
  ~Cp437Copy();
  Cp437Copy(const Cp437Copy&) = delete;
  Cp437Copy& operator=(const Cp437Copy&) = delete;

  // Writes the copy of the UTF-16 file `host_path` (its mark of `detected`
  // dropped). On failure nothing is left and the status names `shown_name`.
  Status Make(const std::string& host_path, const DetectedEncoding& detected,
              const std::string& shown_name);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dz
