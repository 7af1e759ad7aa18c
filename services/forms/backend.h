// Where the screen model goes and where keys come from. Three backends: the
// ncurses terminal, headless (output not a terminal: nothing drawn, no key
// ever waited for) and scripted (tests queue keys and read the screen back).
// Only terminal_backend.cpp knows ncurses.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/forms/keys.h"
#include "services/forms/screen.h"

namespace dz {

struct Event {
  KeyCode key = key::kNone;
  int row = 0;  // mouse events: screen position, 1-based
  int col = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // True when nothing is drawn and no key can be waited for.
  virtual bool headless() const = 0;
  // True when the terminal shows no colours (only reverse video and bold).
  virtual bool monochrome() const { return false; }
  // Shows the rows of `screen` marked dirty (and the cursor).
  virtual void Present(const Screen& screen) = 0;
  // The next event, waiting for one. Headless: always Esc, at once.
  virtual Event WaitEvent() = 0;
  // True when an event can be read without waiting.
  virtual bool EventWaiting() = 0;
  // One line to standard output / standard error. The terminal backend holds
  // standard error back while it owns the screen and replays it at the end.
  virtual void PrintLine(std::string_view line) = 0;
  virtual void PrintError(std::string_view line) = 0;
};

// Output is not a terminal: lines go to stdout and stderr, events are Esc.
std::unique_ptr<Backend> MakeHeadlessBackend();

// The ncurses terminal (stdin and stdout must be terminals). Returns nullptr
// after writing a reason to stderr when curses cannot start.
std::unique_ptr<Backend> MakeTerminalBackend();

// Gives the terminal back at once (nothing when no terminal backend has it).
// Async-signal-tolerant, for a signal handler that is about to end the
// program.
void RestoreTerminalNow() noexcept;

// Tests: keys are queued in advance; the screen as shown is read back.
class ScriptedBackend : public Backend {
 public:
  // Thrown by WaitEvent when the script has run out of keys, so a test whose
  // screen waits longer than expected fails instead of hanging.
  struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("scripted backend: no key left in the script") {}
  };

  explicit ScriptedBackend(bool headless = false) : headless_(headless) {}
  // A terminal without colours, for the forms service's monochrome styles.
  void SetMonochrome(bool on) { monochrome_ = on; }

  void Push(KeyCode k) { events_.push_back(Event{k, 0, 0}); }
  // Each byte of `text` as a character key.
  void Type(std::string_view text);
  void Click(int row, int col) { events_.push_back(Event{key::kMouseClick, row, col}); }
  void Wheel(KeyCode k, int row, int col) { events_.push_back(Event{k, row, col}); }
  void DoubleClick(int row, int col) { events_.push_back(Event{key::kMouseDoubleClick, row, col}); }
  std::size_t keys_left() const { return events_.size(); }

  // The screen as last presented, 25 rows of 80 CP437 bytes.
  const std::vector<std::string>& rows() const { return rows_; }
  const Screen& shown() const { return shown_; }
  // The screen as the operator saw it when each key was taken (index = key
  // number from 0), so a test can look at a window that has closed since.
  const std::vector<std::vector<std::string>>& seen_at_key() const { return seen_; }
  // The same with the colours: the screen model shown when each key was taken.
  const std::vector<Screen>& screens_at_key() const { return seen_screens_; }
  const std::vector<std::string>& out_lines() const { return out_; }
  const std::vector<std::string>& err_lines() const { return err_; }

  bool headless() const override { return headless_; }
  bool monochrome() const override { return monochrome_; }
  void Present(const Screen& screen) override;
  Event WaitEvent() override;
  bool EventWaiting() override { return !events_.empty(); }
  void PrintLine(std::string_view line) override { out_.emplace_back(line); }
  void PrintError(std::string_view line) override { err_.emplace_back(line); }

 private:
  bool headless_;
  bool monochrome_ = false;
  std::deque<Event> events_;
  Screen shown_;
  std::vector<std::string> rows_ = std::vector<std::string>(kScreenRows, std::string(80, ' '));
  std::vector<std::vector<std::string>> seen_;
  std::vector<Screen> seen_screens_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

}  // namespace dz
