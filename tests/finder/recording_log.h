// A progress log that keeps what the finder would show, for logic tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "finder/progress_log.h"
#include "services/text/fixed_text.h"

namespace dz::testing {

class RecordingLog : public ProgressLog {
 public:
  void Log(std::string_view message) override { logged.emplace_back(TrimRight(message)); }
  void Replace(std::string_view message) override { logged.emplace_back(TrimRight(message)); }
  void Scroll() override {}
  void Status(std::string_view) override {}
  void LineField(std::string_view line) override { line_field.emplace_back(TrimRight(line)); }
  std::vector<std::string> logged;
  std::vector<std::string> line_field;
};

}  // namespace dz::testing
