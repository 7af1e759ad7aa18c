// The progress screen of a finder run: the title, the scrolling log of rows
// 2-23, the capture line field of row 24 and the options row 25. Headless, log
// lines are printed to standard output one a line and the transient rows are
// left out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "finder/progress_log.h"
#include "services/forms/forms.h"

namespace dz {

class ProgressScreen : public ProgressLog {
 public:
  explicit ProgressScreen(Forms& forms);
  ~ProgressScreen() override = default;

  // The options row; shows the first 71 characters.
  void SetOptions(std::string_view options);

  void Log(std::string_view message) override;
  void Replace(std::string_view message) override;
  void Scroll() override;
  void Status(std::string_view text) override;
  void LineField(std::string_view line) override;

  static constexpr int kTitleRow = 1;
  static constexpr int kFirstLogRow = 2;
  static constexpr int kLastLogRow = 23;
  static constexpr int kLineFieldRow = 24;
  static constexpr int kOptionsRow = 25;
  static constexpr int kMessageWidth = 78;

 private:
  void WriteRow(int row, std::string_view text, std::size_t width);

  Forms& forms_;
  Window window_;
  std::chrono::steady_clock::time_point last_line_refresh_{};
};

}  // namespace dz
