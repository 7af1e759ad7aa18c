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
  void Log(std::string_view message) override {
    Shown(message);
    calls.push_back("log:" + std::string(TrimRight(message)));
  }
  void Replace(std::string_view message) override {
    Shown(message);
    calls.push_back("replace:" + std::string(TrimRight(message)));
  }
  void Scroll() override { calls.push_back("scroll"); }
  void Status(std::string_view text) override {
    calls.push_back("status:" + std::string(TrimRight(text)));
  }
  void LineField(std::string_view line) override {
    line_field.emplace_back(TrimRight(line));
    calls.push_back("line:" + std::string(TrimRight(line)));
  }

  // The messages of Log and Replace, without and with their trailing blanks.
  std::vector<std::string> logged;
  std::vector<std::string> written;
  std::vector<std::string> line_field;
  // Every call in order: "log:", "replace:", "status:" or "line:" and its
  // text without trailing blanks, or "scroll".
  std::vector<std::string> calls;

 private:
  void Shown(std::string_view message) {
    logged.emplace_back(TrimRight(message));
    written.emplace_back(message);
  }
};

}  // namespace dz::testing
