// The progress screen of a finder run: the title, the scrolling log of rows
// 2-23, the capture line field of row 24 and the options row 25. Headless, log
// lines are printed to standard output one a line, whole (not cut at the
// screen's width), and the transient rows are left out. On a terminal the cursor is hidden while
// the run draws, and Esc (or Ctrl+Esc) pressed during the run asks whether to stop after the file
// in hand; Yes makes a stop request (services/text/stop_request.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "finder/progress_log.h"
#include "finder/run_summary.h"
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
  bool ShowsStatus() const override { return !forms_.headless(); }
  void LineField(std::string_view line) override;

  // The end of an interactive run: row 24 says what the run did ("Done: 4
  // files, 3 described, 1 not found, 1 moved, 0 not done - press any key") and the screen
  // stays until a key is pressed; keys typed during the run do not count.
  // Headless, or after a stop from outside: nothing is shown and nothing waits.
  void WaitAtEnd(const RunSummary& summary);

  static constexpr int kTitleRow = 1;
  static constexpr int kFirstLogRow = 2;
  static constexpr int kLastLogRow = 23;
  static constexpr int kLineFieldRow = 24;
  static constexpr int kOptionsRow = 25;
  static constexpr int kMessageWidth = 78;

 private:
  void WriteRow(int row, std::string_view text, std::size_t width);
  // Reads the keys pressed since the last look; Esc and Ctrl+Esc ask whether
  // to stop, the others are dropped.
  void TakeKeys();
  void RefreshNowAndThen();

  Forms& forms_;
  Window window_;
  CursorHidden cursor_hidden_;
  std::chrono::steady_clock::time_point last_line_refresh_{};
};

// The line of row 24 at the end of an interactive run.
std::string RunEndLine(const RunSummary& summary);

}  // namespace dz
