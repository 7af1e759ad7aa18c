// What the finder's steps report while a run goes on. The progress screen
// draws it in a terminal; headless, the log lines are printed one a line.
#pragma once

#include <string_view>

namespace dz {

class ProgressLog {
 public:
  virtual ~ProgressLog() = default;
  // Scrolls the log (rows 2-23) up one line and writes `message` on row 23.
  // A blank message is not written (nothing scrolls).
  virtual void Log(std::string_view message) = 0;
  // Writes `message` on row 23 without scrolling (the probe's outcome lines).
  virtual void Replace(std::string_view message) = 0;
  // Scrolls the log up one line, leaving row 23 blank.
  virtual void Scroll() = 0;
  // Transient status on row 22 (the rule being checked); never printed headless.
  virtual void Status(std::string_view text) = 0;
  // False where Status shows nothing, so that what it would show need not
  // be made (a text for every rule tried on every upload).
  virtual bool ShowsStatus() const { return true; }
  // The line field of row 24 (the capture line being read); never printed headless.
  virtual void LineField(std::string_view line) = 0;
};

}  // namespace dz
