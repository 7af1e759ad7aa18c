#include "finder/progress_screen.h"

#include <algorithm>
#include <chrono>

#include "finder/options_field.h"
#include "services/forms/question.h"
#include "services/text/fixed_text.h"
#include "services/text/stop_request.h"

namespace dz {

ProgressScreen::ProgressScreen(Forms& forms)
    : forms_(forms), window_(forms, Rect::Full()), cursor_hidden_(forms.screen()) {
  window_.Write(kTitleRow, 16, "DIZSCOUT - Find File Descriptions, and Move Files", Style::kTitle);
  window_.Write(kTitleRow, 74, "F1 Help", Style::kPrompt);  // Esc stops: the help says so
  window_.Write(kOptionsRow, 1, "Options:", Style::kPrompt);
  forms_.Refresh();
}

void ProgressScreen::WriteRow(int row, std::string_view text, std::size_t width) {
  window_.Write(row, 1, Fit(text, width));
  forms_.Refresh();
  TakeKeys();
}

void ProgressScreen::SetOptions(std::string_view options) {
  // The paths end the row: a long one shows its end, after a cut mark.
  std::string shown =
      options.size() <= kOptionsFieldWidth
          ? Fit(options, kOptionsFieldWidth)
          : "\xAE" + std::string(options.substr(options.size() - kOptionsFieldWidth + 1));
  window_.Write(kOptionsRow, 10, shown, Style::kDisplay);
  forms_.LogLine("Options: " + std::string(options));
  forms_.Refresh();
}

void ProgressScreen::Log(std::string_view message) {
  if (IsBlank(message)) return;
  Scroll();
  Replace(message);
}

// Headless, the log is its printed lines: the screen model nobody sees is
// left alone. The log file gets every line either way.
void ProgressScreen::Replace(std::string_view message) {
  // Standard output and the log file are no screen: a reason is never cut
  // at its width there.
  forms_.LogLine(message);
  if (!forms_.headless()) WriteRow(kLastLogRow, message, kMessageWidth);
}

void ProgressScreen::Scroll() {
  if (forms_.headless()) return;
  forms_.screen().ScrollUp(Rect{kFirstLogRow, 1, kLastLogRow, 80}, 1,
                           forms_.palette()[Style::kWindow]);
  forms_.Refresh();
}

void ProgressScreen::Status(std::string_view text) {
  // Called for every rule tried on every upload, as LineField is for every
  // capture line.
  if (forms_.headless()) return;
  window_.Write(kLastLogRow - 1, 1, Fit(text, 80));
  RefreshNowAndThen();
}

void ProgressScreen::LineField(std::string_view line) {
  if (forms_.headless()) return;
  window_.Write(kLineFieldRow, 1, Fit(line, 80));
  RefreshNowAndThen();
}

void ProgressScreen::RefreshNowAndThen() {
  // A terminal is redrawn (and its keys read) a few times a second at most;
  // the next log line shows what was written meanwhile.
  auto now = std::chrono::steady_clock::now();
  if (now - last_line_refresh_ < std::chrono::milliseconds(50)) return;
  last_line_refresh_ = now;
  forms_.Refresh();
  TakeKeys();
}

void ProgressScreen::TakeKeys() {
  if (forms_.unattended()) return;
  while (forms_.KeyWaiting()) {
    KeyCode k = forms_.WaitKey();
    if (k == key::kF1) {
      forms_.ShowHelp("PROGRESS");
      continue;
    }
    if (k != key::kEsc && k != key::kCtrlEsc) continue;
    // The finder looks at the request before it begins each file.
    if (!StopRequested() && AskYesNo(forms_, "Stop after this file?")) RequestStop();
  }
}

std::string RunEndLine(const RunSummary& s) {
  std::string line = (s.interrupted ? "Stopped: " : "Done: ") + std::to_string(s.files) +
                     " files, " + std::to_string(s.described) + " described, " +
                     std::to_string(s.not_found) + " not found, " + std::to_string(s.moved) +
                     " moved, " + std::to_string(NotDoneCount(s)) + " not done";
  // Row 24 is 80 columns wide: the figures stay whole, the prompt gives way.
  for (std::string_view press : {" - press any key", " - any key"}) {
    if (line.size() + press.size() <= 80) return line + std::string(press);
  }
  return line;
}

void ProgressScreen::WaitAtEnd(const RunSummary& summary) {
  if (forms_.unattended()) return;
  while (forms_.KeyWaiting()) forms_.WaitKey();
  window_.Write(kLineFieldRow, 1, Fit(RunEndLine(summary), 80), Style::kPrompt);
  forms_.WaitKey();
}

}  // namespace dz
