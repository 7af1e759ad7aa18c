// The real program in a real terminal, for the end-to-end screen tests: a
// private tmux server per pane (80x25 unless asked otherwise), its text read
// back at rows and columns, its byte stream recorded, and the terminal's
// modes checked after the program has ended.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/forms/cp437.h"
#include "tests/testing/test_support.h"

namespace dz::testing {

inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// UTF-8 text to code points, so a column is one character.
inline std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (s[i + k] & 0x3F);
    out += u;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

inline std::u32string Glyphs(std::string_view cp437) {
  std::u32string out;
  for (char c : cp437) out += Cp437ToUnicode(static_cast<unsigned char>(c));
  return out;
}

inline std::string Utf8(std::u32string_view s) {
  std::string out;
  for (char32_t u : s) AppendUtf8(out, u);
  return out;
}

// tmux's format for the cursor: shown or not, column and row from 0.
inline constexpr char kCursor[] = "#{cursor_flag} #{cursor_x} #{cursor_y}";

// A private tmux server with one pane running `command` in `cwd`; when it
// ends, the pane shows "EXIT=" and its exit status. A held pane waits for
// Release() before it starts the command, so a recording can begin first.
class TmuxPane {
 public:
  enum class Start { kNow, kHeld };

  TmuxPane(const std::string& tmux, const std::string& cwd, const std::string& command,
           int cols = 80, int rows = 25, Start start = Start::kNow)
      : tmux_(tmux),
        cwd_(cwd),
        socket_("dz-term-" + std::to_string(getpid()) + "-" + std::to_string(++counter_)) {
    std::string line = command + "; echo EXIT=$?; sleep 600";
    if (start == Start::kHeld) line = "read go; " + line;
    // Extended keys before the program starts, so its request for them counts.
    Tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-s", "extended-keys", "on", ";",
          "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
          "sh -c '" + line + "'"});
  }
  ~TmuxPane() { Tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  ProgramResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-L", socket_});
    return RunProgram(args, cwd_, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"}, 20);
  }

  std::vector<std::u32string> Rows() {
    std::vector<std::u32string> rows;
    std::string out = Tmux({"capture-pane", "-p", "-t", "t"}).out;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t nl = out.find('\n', start);
      if (nl == std::string::npos) nl = out.size();
      rows.push_back(Decode(out.substr(start, nl - start)));
      start = nl + 1;
    }
    rows.resize(25);
    for (auto& r : rows) r.resize(80, U' ');
    return rows;
  }

  // One row as the terminal holds it, with the escape sequences of its colours.
  std::string RowWithColours(int row) {
    std::string r = std::to_string(row - 1);
    std::string out = Tmux({"capture-pane", "-p", "-e", "-t", "t", "-S", r, "-E", r}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Which cells are in reverse video: 25 rows of 80 marks, "R" for reverse,
  // "." otherwise, read from the attributes capture-pane -e reports (they
  // carry on from one row to the next).
  std::vector<std::string> ReverseCells() {
    std::string out = Tmux({"capture-pane", "-p", "-e", "-t", "t"}).out;
    std::vector<std::string> rows(1);
    bool reverse = false;
    for (std::size_t i = 0; i < out.size();) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (c == '\n') {
        rows.emplace_back();
        ++i;
      } else if (c == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
        std::size_t end = out.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
        if (end == std::string::npos) break;
        if (out[end] == 'm') {
          std::string params = out.substr(i + 2, end - i - 2);
          if (params.empty()) params = "0";
          std::size_t start = 0;
          while (start <= params.size()) {
            std::size_t semi = params.find(';', start);
            if (semi == std::string::npos) semi = params.size();
            int p = std::atoi(params.substr(start, semi - start).c_str());
            if (p == 0 || p == 27) reverse = false;
            if (p == 7) reverse = true;
            start = semi + 1;
          }
        }
        i = end + 1;
      } else if (c == 0x1B) {
        i += 2;  // a character-set switch and the like: no cell
      } else {
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        rows.back() += reverse ? 'R' : '.';
        i += static_cast<std::size_t>(n);
      }
    }
    rows.resize(25);
    for (auto& r : rows) r.resize(80, '.');
    return rows;
  }

  // The colours and attributes of one cell (row and column from 1), read
  // from the escape sequences capture-pane -e gives for its row: "fg=.. bg=..
  // bold=0 reverse=0", so two cells can be compared by their looks.
  std::string CellStyle(int row, int col) {
    const std::string out = RowWithColours(row);
    std::string fg = "default", bg = "default";
    bool bold = false, reverse = false;
    int at = 0;
    for (std::size_t i = 0; i < out.size();) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (c == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
        std::size_t end = out.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
        if (end == std::string::npos) break;
        if (out[end] == 'm') {
          std::vector<int> p;
          std::string params = out.substr(i + 2, end - i - 2);
          std::size_t start = 0;
          while (start <= params.size()) {
            std::size_t semi = params.find_first_of(";:", start);
            if (semi == std::string::npos) semi = params.size();
            p.push_back(std::atoi(params.substr(start, semi - start).c_str()));
            start = semi + 1;
          }
          for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k];
            if (v == 0) {
              fg = bg = "default";
              bold = reverse = false;
            } else if (v == 1) {
              bold = true;
            } else if (v == 22) {
              bold = false;
            } else if (v == 7) {
              reverse = true;
            } else if (v == 27) {
              reverse = false;
            } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
              fg = std::to_string(v >= 90 ? v - 90 + 8 : v - 30);
            } else if (v == 39) {
              fg = "default";
            } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
              bg = std::to_string(v >= 100 ? v - 100 + 8 : v - 40);
            } else if (v == 49) {
              bg = "default";
            } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
              (v == 38 ? fg : bg) = std::to_string(p[k + 2]);
              k += 2;
            } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
              (v == 38 ? fg : bg) = std::to_string(p[k + 2]) + "," + std::to_string(p[k + 3]) +
                                    "," + std::to_string(p[k + 4]);
              k += 4;
            }
          }
        }
        i = end + 1;
      } else if (c == 0x1B) {
        i += 2;
      } else {
        if (++at == col) {
          return "fg=" + fg + " bg=" + bg + " bold=" + (bold ? "1" : "0") +
                 " reverse=" + (reverse ? "1" : "0");
        }
        i += static_cast<std::size_t>(c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4);
      }
    }
    return "beyond the row";
  }

  std::string Text() {
    std::string all;
    for (const auto& r : Rows()) all += Utf8(r) + "\n";
    return all;
  }

  // Waits until the pane shows `text`; false after 20 seconds.
  bool WaitFor(const std::string& text) {
    return WaitUntil([&] { return Text().find(text) != std::string::npos; }, kLook);
  }

  // Waits until `text` is gone from the pane; false after 20 seconds.
  bool WaitGone(const std::string& text) {
    return WaitUntil([&] { return Text().find(text) == std::string::npos; }, kLook);
  }

  // Waits until the format `f` reads `want`; false after 20 seconds, with
  // what it read last in `seen`.
  bool WaitForFormat(const std::string& f, const std::string& want, std::string* seen) {
    return WaitUntil([&] { return (*seen = Format(f)) == want; }, kLook);
  }

  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "t"});
    Tmux(keys);
  }
  // `text` typed as it stands, no key names.
  void Type(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }

  // Everything the pane's programs write from now on is appended to `file`.
  void Record(const std::filesystem::path& file) {
    Tmux({"pipe-pane", "-o", "-t", "t", "cat >> '" + file.string() + "'"});
  }
  void StopRecording() { Tmux({"pipe-pane", "-t", "t"}); }

  // Starts the command of a held pane.
  void Release() { Keys({"Enter"}); }

  std::string Format(const std::string& f) {
    std::string out = Tmux({"display-message", "-p", "-t", "t", f}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Whether the pane's terminal holds input its program has not read yet.
  bool HasUnreadInput() {
    const std::string tty = Format("#{pane_tty}");
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int bytes = 0;
    const bool unread = ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
    ::close(fd);
    return unread;
  }

  // The program's pid: the one child of the pane's shell.
  pid_t ProgramPid() {
    std::string shell = Format("#{pane_pid}");
    auto r = RunProgram({FindOnPath("ps"), "-o", "pid=", "--ppid", shell}, cwd_);
    return static_cast<pid_t>(std::atoi(r.out.c_str()));
  }

 private:
  // Each look at the pane is a tmux command: a tenth of a second apart.
  static constexpr std::chrono::milliseconds kLook{100};

  static inline int counter_ = 0;
  std::string tmux_;
  std::string cwd_;
  std::string socket_;
};

inline void ExpectAt(const std::vector<std::u32string>& rows, int row, int col,
                     std::string_view cp437) {
  std::u32string want = Glyphs(cp437);
  std::u32string got = rows[row - 1].substr(static_cast<std::size_t>(col - 1), want.size());
  EXPECT_EQ(Utf8(got), Utf8(want)) << "at row " << row << ", column " << col;
}

// After the program: cooked mode (line editing, echo, signal keys, newline
// translation), cursor shown, keypad, mouse and alternate screen off.
inline void ExpectSaneTerminal(TmuxPane& pane) {
  EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}#{keypad_flag}#{mouse_any_flag}"), "0100");
  std::string tty = pane.Format("#{pane_tty}");
  ProgramResult modes = RunProgram({FindOnPath("stty"), "-F", tty, "-a"}, "/");
  ASSERT_EQ(modes.exit_code, 0) << modes.err;
  std::string words = " " + modes.out + " ";
  for (char& c : words) {
    if (c == '\n' || c == ';') c = ' ';
  }
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_NE(words.find(std::string(" ") + mode + " "), std::string::npos)
        << mode << " is off:" << modes.out;
  }
}

// Skips when tmux is missing; knows the built program.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindOnPath("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed: no terminal to run the screens in";
    program_ = BuiltProgram("dizscout");
    ASSERT_EQ(access(program_.c_str(), X_OK), 0) << program_;
  }
  std::string tmux_;
  std::string program_;
};

}  // namespace dz::testing
