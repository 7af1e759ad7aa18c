#include "services/files/debug_report.h"

#include "services/text/fixed_text.h"

namespace dz {

Status DebugReport::Start(const std::string& host_path, std::string shown_name) {
  return file_.Create(host_path, ShareMode::FromDosCode(0x22), std::move(shown_name));
}

void DebugReport::Write(std::string_view record) {
  if (!active()) return;
  // A trace for whoever debugs the run: a line it cannot keep changes
  // nothing the run does or writes elsewhere.
  (void)file_.Append(Fit(record, 92));
}

}  // namespace dz
