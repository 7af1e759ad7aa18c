// The terminal backend: the only code that knows ncurses. It shows the screen
// model in the top-left 80x25 cells of the terminal (CP437 as Unicode, or a
// plain ASCII frame under a locale that is not UTF-8) with the cursor shaped
// for insert or overwrite, reads keys (what they mean is key_decoder's: the
// xterm modifyOtherKeys and CSI u forms give Ctrl+Enter and Ctrl+Esc codes of
// their own), mouse clicks and the wheel, and gives the terminal back as it
// found it on every way out: normal end, exceptions, exit(), and the fatal
// signals, whose handler restores and then re-raises. SIGINT, SIGTERM and
// SIGHUP are the program's own (they stop the run) where it handles them;
// a terminal that goes away counts as SIGHUP.
//
// While curses owns the screen, standard error is held in a temporary file
// and replayed once the terminal is restored, so messages never garble it.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/files/file_descriptor.h"
#include "services/forms/backend.h"
#include "services/forms/cp437.h"
#include "services/forms/key_decoder.h"
#include "services/forms/terminal_probe.h"
#include "services/text/stop_request.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS 1
#include <curses.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace dz {
namespace {

// Keyboard modes asked of the terminal: xterm modifyOtherKeys level 2, and the
// CSI u "disambiguate" level. Terminals that know neither ignore both.
constexpr char kKeyboardModesOn[] = "\033[>4;2m\033[>1u";
constexpr char kKeyboardModesOff[] = "\033[<u\033[>4;0m";
// DECSCUSR 0: the terminal's own cursor shape.
constexpr char kCursorShapeOff[] = "\033[0 q";

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGABRT, SIGBUS,  SIGFPE, SIGILL};

// What a signal handler needs to give the terminal back. This is the one piece
// of process-wide state of the service: a signal cannot reach an object.
struct TerminalRestore {
  std::atomic<bool> active{false};
  bool keyboard_modes = false;
  bool cursor_shaped = false;  // the cursor's shape was set: back to the terminal's own
  int saved_stderr = -1;
  int held_stderr = -1;
  struct sigaction old_actions[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];
  bool installed[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])] = {};
  bool programs[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])] = {};
};
TerminalRestore g_restore;

// Async-signal-tolerant: endwin and plain system calls only. Runs once.
void RestoreTerminal() {
  if (!g_restore.active.exchange(false)) return;
  endwin();
  if (g_restore.keyboard_modes)
    (void)WriteAll(STDOUT_FILENO,
                   std::string_view(kKeyboardModesOff, sizeof kKeyboardModesOff - 1));
  if (g_restore.cursor_shaped)
    (void)WriteAll(STDOUT_FILENO, std::string_view(kCursorShapeOff, sizeof kCursorShapeOff - 1));
  if (g_restore.saved_stderr >= 0) {
    ::dup2(g_restore.saved_stderr, STDERR_FILENO);
    ::close(g_restore.saved_stderr);
    g_restore.saved_stderr = -1;
  }
  if (g_restore.held_stderr >= 0) {
    char buf[4096];
    ::lseek(g_restore.held_stderr, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(g_restore.held_stderr, buf, sizeof buf)) > 0;) {
      (void)WriteAll(STDERR_FILENO, std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ::close(g_restore.held_stderr);
    g_restore.held_stderr = -1;
  }
}

void OnFatalSignal(int sig) {
  RestoreTerminal();
  // SA_RESETHAND has put the default action back: re-raise for the usual end.
  ::raise(sig);
}

void RestoreAtExit() { RestoreTerminal(); }

bool IsStopSignal(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

// Which stop signals are left to the program: those with a disposition of
// their own before curses started (curses puts its handlers on the others).
void NoteProgramsSignals() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction before {};
    sigaction(kFatalSignals[i], nullptr, &before);
    g_restore.programs[i] = IsStopSignal(kFatalSignals[i]) && before.sa_handler != SIG_DFL;
  }
}

void InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    const int sig = kFatalSignals[i];
    sigaction(sig, nullptr, &g_restore.old_actions[i]);
    // The program's stop handlers end the run themselves and give the
    // terminal back on the way out; an ignored signal stays ignored.
    if (g_restore.programs[i]) continue;
    sigaction(sig, &sa, nullptr);
    g_restore.installed[i] = true;
  }
}

void RemoveSignalHandlers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (!g_restore.installed[i]) continue;
    sigaction(kFatalSignals[i], &g_restore.old_actions[i], nullptr);
    g_restore.installed[i] = false;
  }
}

// True when the terminal has gone (its other end closed, or hung up): reads
// would only ever end at once with nothing.
bool TerminalGone() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Holds standard error back in an unlinked temporary file.
void HoldStderr() {
  std::fflush(stderr);
  char name[] = "/tmp/dizscout-stderr-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return;
  ::unlink(name);
  g_restore.saved_stderr = ::dup(STDERR_FILENO);
  if (g_restore.saved_stderr < 0) {
    ::close(fd);
    return;
  }
  ::dup2(fd, STDERR_FILENO);
  g_restore.held_stderr = fd;
}

// The wheel is buttons 4 and 5 to curses.
constexpr mmask_t kWheelUpMask = BUTTON4_PRESSED;
#if defined(BUTTON5_PRESSED)
constexpr mmask_t kWheelDownMask = BUTTON5_PRESSED;
#else
constexpr mmask_t kWheelDownMask = 0;
#endif

// DOS colour numbers to curses ones.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class TerminalBackend : public Backend {
 public:
  static std::unique_ptr<Backend> Start();
  ~TerminalBackend() override {
    RestoreTerminal();
    RemoveSignalHandlers();
    if (screen_ != nullptr) delscreen(screen_);
  }

  bool headless() const override { return false; }
  bool monochrome() const override { return !colour_; }
  void Present(const Screen& screen) override;
  Event WaitEvent() override;
  bool EventWaiting() override;
  void PrintLine(std::string_view) override {}
  void PrintError(std::string_view line) override {
    std::string s(line);
    s += '\n';
    (void)WriteAll(STDERR_FILENO, s);
  }

 private:
  explicit TerminalBackend(SCREEN* s) : screen_(s) {}
  bool BigEnough() const { return LINES >= kScreenRows && COLS >= kScreenCols; }
  void Draw(bool all);
  void ShowTooSmall();
  short Pair(Attr a, attr_t* extra);
  std::optional<Event> Read(int timeout_ms);
  KeyCode ReadEscape();
  int Next(int timeout_ms, wint_t* ch);
  void CheckSize();
  void ShowCursorShape(bool overwrite);

  SCREEN* screen_ = nullptr;
  // The terminal's cursor-style capability ("Ss"), or nullptr.
  const char* set_shape_ = nullptr;
  int shape_ = -1;  // 0 underline, 1 block, -1 not set yet
  Screen last_;
  bool utf8_ = true;
  bool colours16_ = false;
  bool colour_ = false;
  bool too_small_ = false;
  std::vector<bool> pair_ready_ = std::vector<bool>(257, false);
  std::deque<Event> pending_;
};

std::unique_ptr<Backend> TerminalBackend::Start() {
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  HoldStderr();
#if defined(__SANITIZE_ADDRESS__)
  // On TERM=linux curses loads the console mouse library, whose allocation
  // outlives its unloading: the checked build would end every console run in
  // a leak report that is not ours. Its builds leave that library out, unless
  // the operator asked for it.
  setenv("NCURSES_GPM_TERMS", "", 0);
#endif
  NoteProgramsSignals();
  SCREEN* s = TerminalCanShowScreens() ? newterm(nullptr, stdout, stdin) : nullptr;
  if (s == nullptr) {
    g_restore.active = true;
    RestoreTerminal();
    std::fprintf(stderr,
                 "dizscout: the terminal (TERM=%s) cannot be used; running without screen\n",
                 std::getenv("TERM") ? std::getenv("TERM") : "");
    return nullptr;
  }
  set_term(s);
  std::unique_ptr<TerminalBackend> b(new TerminalBackend(s));
  b->utf8_ = utf8;
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }
  g_restore.active = true;
  InstallSignalHandlers();
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer report ends the process without exit handlers or signals.
  __sanitizer_set_death_callback(RestoreAtExit);
#endif
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  char ss_name[] = "Ss";
  const char* ss = tigetstr(ss_name);
  if (ss != nullptr && ss != reinterpret_cast<const char*>(-1)) b->set_shape_ = ss;
  if (has_colors()) {
    start_color();
    b->colour_ = true;
    b->colours16_ = COLORS >= 16 && COLOR_PAIRS > 256;
  }
  mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | kWheelUpMask | kWheelDownMask, nullptr);
  const char* term = std::getenv("TERM");
  g_restore.keyboard_modes = term == nullptr || std::strcmp(term, "linux") != 0;
  if (g_restore.keyboard_modes) {
    std::fputs(kKeyboardModesOn, stdout);
    std::fflush(stdout);
  }
  b->last_.MarkAllDirty();
  b->Draw(true);
  return b;
}

short TerminalBackend::Pair(Attr a, attr_t* extra) {
  *extra = 0;
  if (!colour_) {
    // Monochrome: reverse for light backgrounds. The service's monochrome
    // palette gives one only to the element with the cursor.
    if (((a >> 4) & 7) >= 3) *extra = A_REVERSE;
    if (a & 8) *extra |= A_BOLD;
    return 0;
  }
  int fg = a & 15;
  int bg = (a >> 4) & 15;
  short pair;
  short f, g;
  if (colours16_) {
    pair = static_cast<short>(bg * 16 + fg + 1);
    f = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
    g = static_cast<short>(kCursesColour[bg & 7] + (bg & 8));
  } else {
    if (fg & 8) *extra = A_BOLD;
    fg &= 7;
    bg &= 7;
    // Light grey on black is pair 0, the terminal's own default pair.
    pair = static_cast<short>(bg * 8 + (7 - fg));
    f = kCursesColour[fg];
    g = kCursesColour[bg];
    if (pair == 0) return 0;
  }
  if (pair < COLOR_PAIRS && !pair_ready_[static_cast<std::size_t>(pair)]) {
    init_pair(pair, f, g);
    pair_ready_[static_cast<std::size_t>(pair)] = true;
  }
  return pair < COLOR_PAIRS ? pair : 0;
}

void TerminalBackend::ShowTooSmall() {
  too_small_ = true;
  werase(stdscr);
  std::string lines[] = {
      "DIZSCOUT needs a terminal of at least 80 columns and 25 rows.",
      "This one has " + std::to_string(COLS) + " columns and " + std::to_string(LINES) + " rows.",
      "Please enlarge it; Ctrl+C ends the program.",
  };
  int row = 0;
  for (auto& line : lines) {
    if (row >= LINES) break;
    mvaddnstr(row++, 0, line.c_str(), COLS);
  }
  curs_set(0);
  wrefresh(stdscr);
}

void TerminalBackend::Draw(bool all) {
  if (!BigEnough()) {
    ShowTooSmall();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    werase(stdscr);
    all = true;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!all && !last_.row_dirty(row)) continue;
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& c = last_.at(row, col);
      attr_t extra;
      short pair = Pair(c.attr, &extra);
      if (utf8_) {
        wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wc, extra, pair, nullptr);
        mvwadd_wch(stdscr, row - 1, col - 1, &cc);
      } else {
        unsigned char left = col > 1 ? last_.at(row, col - 1).ch : ' ';
        unsigned char right = col < kScreenCols ? last_.at(row, col + 1).ch : ' ';
        chtype ch = static_cast<unsigned char>(AsciiFor(c.ch, left, right));
        mvwaddch(stdscr, row - 1, col - 1, ch | extra | COLOR_PAIR(pair));
      }
    }
  }
  if (last_.cursor_visible()) {
    ShowCursorShape(last_.cursor_overwrite());
    wmove(stdscr, last_.cursor_row() - 1, last_.cursor_col() - 1);
  } else {
    curs_set(0);
    wmove(stdscr, kScreenRows - 1, kScreenCols - 1);
  }
  wrefresh(stdscr);
}

// Insert mode is an underline cursor and overwrite a block, as on DOS: by
// the terminal's cursor-style sequence where it has one, else by its normal
// and very visible cursors (an underline and a block on the Linux console).
// The sequence is written after curses has flushed its own output.
void TerminalBackend::ShowCursorShape(bool overwrite) {
  int shape = overwrite ? 1 : 0;
  if (set_shape_ == nullptr) {
    curs_set(overwrite ? 2 : 1);
  } else {
    curs_set(1);
    if (shape_ != shape) {
      wrefresh(stdscr);
      const char* seq = tiparm(set_shape_, overwrite ? 2 : 4);
      if (seq != nullptr) (void)WriteAll(STDOUT_FILENO, seq);
      g_restore.cursor_shaped = true;
    }
  }
  shape_ = shape;
}

void TerminalBackend::Present(const Screen& screen) {
  bool cursor_moved = screen.cursor_visible() != last_.cursor_visible() ||
                      screen.cursor_overwrite() != last_.cursor_overwrite() ||
                      screen.cursor_row() != last_.cursor_row() ||
                      screen.cursor_col() != last_.cursor_col();
  bool dirty = cursor_moved;
  for (int row = 1; row <= kScreenRows && !dirty; ++row) dirty = screen.row_dirty(row);
  if (!dirty) return;
  last_ = screen;
  Draw(false);
}

int TerminalBackend::Next(int timeout_ms, wint_t* ch) {
  wtimeout(stdscr, timeout_ms);
  int r = wget_wch(stdscr, ch);
  wtimeout(stdscr, -1);
  return r;
}

KeyCode TerminalBackend::ReadEscape() {
  wint_t ch;
  int r = Next(30, &ch);
  if (r == ERR) return key::kEsc;  // nothing follows: the Esc key itself
  if (r == KEY_CODE_YES) {
    if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(12))) {
      return key::AltF(static_cast<int>(ch - KEY_F(0)));
    }
    return key::kNone;
  }
  EscapeSequence sequence;
  while (!sequence.Feed(static_cast<char32_t>(ch))) {
    // A sequence cut short, or broken by a key curses decoded itself.
    if (Next(30, &ch) != OK) return key::kNone;
  }
  return sequence.key();
}

std::optional<Event> TerminalBackend::Read(int timeout_ms) {
  wint_t ch;
  int r = Next(timeout_ms, &ch);
  if (r == ERR) {
    if (TerminalGone()) RequestStopFromOutside();
    return std::nullopt;
  }
  if (r == KEY_CODE_YES) {
    switch (ch) {
      case KEY_RESIZE:
        Draw(true);
        return Event{key::kResize, 0, 0};
      case KEY_MOUSE: {
        MEVENT me;
        if (getmouse(&me) != OK) return Event{};
        if (me.bstate & BUTTON1_DOUBLE_CLICKED)
          return Event{key::kMouseDoubleClick, me.y + 1, me.x + 1};
        if (me.bstate & BUTTON1_CLICKED) return Event{key::kMouseClick, me.y + 1, me.x + 1};
        if (me.bstate & kWheelUpMask) return Event{key::kWheelUp, me.y + 1, me.x + 1};
        if (me.bstate & kWheelDownMask) return Event{key::kWheelDown, me.y + 1, me.x + 1};
        return Event{};
      }
      case KEY_UP:
        return Event{key::kUp};
      case KEY_DOWN:
        return Event{key::kDown};
      case KEY_LEFT:
        return Event{key::kLeft};
      case KEY_RIGHT:
        return Event{key::kRight};
      case KEY_HOME:
        return Event{key::kHome};
      case KEY_END:
        return Event{key::kEnd};
      case KEY_PPAGE:
        return Event{key::kPgUp};
      case KEY_NPAGE:
        return Event{key::kPgDn};
      case KEY_IC:
        return Event{key::kIns};
      case KEY_DC:
        return Event{key::kDel};
      case KEY_BTAB:
        return Event{key::kShiftTab};
      case KEY_BACKSPACE:
        return Event{key::kBackspace};
      case KEY_ENTER:
        return Event{key::kEnter};
      default:
        break;
    }
    int n = static_cast<int>(ch) - KEY_F(0);
    if (n >= 1 && n <= 12) return Event{WithAlternatives(key::F(n))};
    if (n >= 13 && n <= 24) return Event{key::ShiftF(n - 12)};
    if (n >= 25 && n <= 36) return Event{key::CtrlF(n - 24)};
    if (n >= 49 && n <= 60) return Event{key::AltF(n - 48)};
    return Event{};
  }
  if (too_small_) return Event{};
  if (ch == 27) return Event{ReadEscape()};
  return Event{DecodeChar(static_cast<char32_t>(ch))};
}

Event TerminalBackend::WaitEvent() {
  for (;;) {
    if (!pending_.empty()) {
      Event e = pending_.front();
      pending_.pop_front();
      return e;
    }
    // Nobody is left to press a key; the caller ends the program.
    if (StopFromOutside()) return Event{};
    // A resize signal can slip in between curses' check and its read, so the
    // size is also looked at while waiting.
    auto e = Read(too_small_ ? 250 : 1000);
    if (!e) {
      CheckSize();
      continue;
    }
    if (e->key != key::kNone) return *e;
  }
}

void TerminalBackend::CheckSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return;
  resize_term(ws.ws_row, ws.ws_col);
  Draw(true);
}

bool TerminalBackend::EventWaiting() {
  while (pending_.empty()) {
    auto e = Read(0);
    if (!e) return false;
    if (e->key != key::kNone && e->key != key::kResize) pending_.push_back(*e);
  }
  return true;
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend() { return TerminalBackend::Start(); }

void RestoreTerminalNow() noexcept { RestoreTerminal(); }

}  // namespace dz
