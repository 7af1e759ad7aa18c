// The debug report: 92-character records, written only at debug level 1.
#pragma once

#include <string>
#include <string_view>

#include "services/files/text_file.h"

namespace dz {

class DebugReport {
 public:
  DebugReport() : file_(92) {}
  // Creates (empties) the report and opens it, others denied write. On failure
  // the report stays inactive and the status says why.
  Status Start(const std::string& host_path, std::string shown_name);
  void Stop() { file_.Close(); }
  bool active() const { return file_.is_open(); }
  // Appends one record (cut to 92 characters); nothing when inactive.
  void Write(std::string_view record);

 private:
  TextFile file_;
};

}  // namespace dz
