// The real program in a real terminal: dizscout runs in a tmux pane of 80x25
// (a private tmux server per test), and the pane's text is checked at rows
// and columns; after the program ends, the terminal must be as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/forms/cp437.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::BuiltProgram;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

std::string FindOnPath(const std::string& name) {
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
std::u32string Decode(const std::string& s) {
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

std::u32string Glyphs(std::string_view cp437) {
  std::u32string out;
  for (char c : cp437) out += Cp437ToUnicode(static_cast<unsigned char>(c));
  return out;
}

std::string Utf8(std::u32string_view s) {
  std::string out;
  for (char32_t u : s) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// A private tmux server with one pane running `command` in `cwd`.
class TmuxPane {
 public:
  TmuxPane(const std::string& tmux, const std::string& cwd, const std::string& command,
           int cols = 80, int rows = 25)
      : tmux_(tmux),
        cwd_(cwd),
        socket_("dz-h2-" + std::to_string(getpid()) + "-" + std::to_string(++counter_)) {
    // Extended keys before the program starts, so its request for them counts.
    Tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-s", "extended-keys", "on", ";",
          "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
          "sh -c '" + command + "; echo EXIT=$?; sleep 600'"});
  }
  ~TmuxPane() { Tmux({"kill-server"}); }

  testing::ProgramResult Tmux(std::vector<std::string> args) {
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

  std::string Text() {
    std::string all;
    for (const auto& r : Rows()) all += Utf8(r) + "\n";
    return all;
  }

  // Waits until the pane shows `text`; false after 20 seconds.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "t"});
    Tmux(keys);
  }

  std::string Format(const std::string& f) {
    std::string out = Tmux({"display-message", "-p", "-t", "t", f}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The program's pid: the one child of the pane's shell.
  pid_t ProgramPid() {
    std::string shell = Format("#{pane_pid}");
    auto r = RunProgram({FindOnPath("ps"), "-o", "pid=", "--ppid", shell}, cwd_);
    return static_cast<pid_t>(std::atoi(r.out.c_str()));
  }

 private:
  static inline int counter_ = 0;
  std::string tmux_;
  std::string cwd_;
  std::string socket_;
};

void ExpectAt(const std::vector<std::u32string>& rows, int row, int col, std::string_view cp437) {
  std::u32string want = Glyphs(cp437);
  std::u32string got = rows[row - 1].substr(static_cast<std::size_t>(col - 1), want.size());
  EXPECT_EQ(Utf8(got), Utf8(want)) << "at row " << row << ", column " << col;
}

// After the program: cooked mode with echo, cursor shown, keypad, mouse and
// alternate screen off.
void ExpectSaneTerminal(TmuxPane& pane) {
  EXPECT_EQ(pane.Format("#{alternate_on}#{cursor_flag}#{keypad_flag}#{mouse_any_flag}"), "0100");
}

class TerminalScreens : public ::testing::Test {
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

TEST_F(TerminalScreens, SyntaxScreenAndDefaultsWindowAtTheirRowsAndColumns) {
  TempDir dir;
  WriteFile(dir / "DIZSCOUT.INI", "S=YES\r\nI=*.TXT\r\nDIZ=Y\r\n");  // no E: the syntax screen
  TmuxPane pane(tmux_, dir.str(), program_);
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  auto rows = pane.Rows();
  const std::string top = "\xDB" + std::string(78, '\xDF') + "\xDB";
  const std::string bottom = "\xDB" + std::string(78, '\xDC') + "\xDB";
  ExpectAt(rows, 1, 1, top);
  ExpectAt(rows, 2, 1, "\xDB");
  ExpectAt(rows, 2, 8, "DIZSCOUT - Import Descriptions from FILE_ID.DIZ or Captured Text");
  ExpectAt(rows, 2, 80, "\xDB");
  ExpectAt(rows, 3, 1, bottom);
  for (int row = 4; row <= 22; ++row) {
    ExpectAt(rows, row, 1, "\xDB");
    ExpectAt(rows, row, 80, "\xDB");
  }
  ExpectAt(rows, 23, 1, top);
  ExpectAt(rows, 24, 1, "\xDB" + std::string(78, ' ') + "\xDB");
  ExpectAt(rows, 25, 1, bottom);
  ExpectAt(rows, 6, 4, "SYNTAX:");
  ExpectAt(rows, 8, 5, "DIZSCOUT INT=YES");
  ExpectAt(rows, 9, 8, "will process files interactive and give you an opportunity to set up");
  ExpectAt(rows, 10, 8, "your \"Smart Re-direction Keywords\"");
  ExpectAt(rows, 12, 5, "DIZSCOUT");
  ExpectAt(rows, 13, 8, "will process files using the defaults set up in your DIZSCOUT.INI");
  ExpectAt(rows, 14, 8, "file. See DIZSCOUT.DOC for complete information on setting this up.");
  ExpectAt(rows, 18, 38, " Ok |");

  pane.Keys({"F8"});
  ASSERT_TRUE(pane.WaitFor("YES SMART")) << pane.Text();
  rows = pane.Rows();
  ExpectAt(rows, 1, 1, std::string(80, ' '));
  ExpectAt(rows, 2, 8, "DIZSCOUT - Import Descriptions from FILE_ID.DIZ or Captured Text");
  const char* lines[] = {"YES SMART", " EXPORT", "*.TXT IMPORT", " DIRECTORY",
                         " SPECIAL",  " MSG",    "Y DIZ"};
  for (int i = 0; i < 7; ++i) ExpectAt(rows, 3 + i, 8, lines[i]);
  ExpectAt(rows, 10, 1, std::string(80, ' '));

  pane.Keys({"F8"});  // back to the syntax screen
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pane.Keys({"F8"});
  ASSERT_TRUE(pane.WaitFor("YES SMART"));
  pane.Keys({"x"});  // any other key ends the syntax screen too
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
}

TEST_F(TerminalScreens, SetupScreenLeavesOnCtrlEscAndItsAlternative) {
  for (const char* leave : {"C-Escape", "C-x", "F12"}) {
    SCOPED_TRACE(leave);
    TempDir dir;
    TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    auto rows = pane.Rows();
    ExpectAt(rows, 2, 9, "DIZSCOUT - Grab either FILE_ID.DIZ or Description in Text Files");
    ExpectAt(rows, 5, 6, "Directory to Search?");
    ExpectAt(rows, 8, 6, "Export Descriptions to?");
    ExpectAt(rows, 9, 9, "C:\\PCB\\MAIN\\PRIVATE.");
    ExpectAt(rows, 13, 9, "*.TXT");
    ExpectAt(rows, 19, 30, "Yes");
    ExpectAt(rows, 19, 40, "No");
    ExpectAt(rows, 22, 24, " Ok |");
    ExpectAt(rows, 22, 48, " Cancel |");
    ExpectAt(rows, 25, 1, "\xDB" + std::string(78, '\xDC') + "\xDB");
    pane.Keys({leave});
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    ExpectSaneTerminal(pane);
    EXPECT_FALSE(std::filesystem::exists(dir / "PRIVATE")) << "no finder run";
  }
}

TEST_F(TerminalScreens, CtrlEnterAndItsAlternativesRunTheFinderOnceThenEnd) {
  for (const char* start : {"C-Enter", "F10", "C-g"}) {
    SCOPED_TRACE(start);
    TempDir dir;
    std::filesystem::create_directories(dir / "PCB" / "MAIN");
    WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
    // C: is the test directory, so the starting export file lands in it.
    TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pane.Keys({start});
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    ExpectSaneTerminal(pane);
    std::string listing = testing::ReadFile(dir / "PCB" / "MAIN" / "PRIVATE");
    EXPECT_NE(listing.find("UPLOAD.ZZZ"), std::string::npos) << listing;
  }
}

TEST_F(TerminalScreens, F1ShowsTheHelpWindowOverTheScreen) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_);
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pane.Keys({"F1"});
  ASSERT_TRUE(pane.WaitFor("Keys on every screen:")) << pane.Text();
  EXPECT_NE(pane.Text().find("(also F10 or Ctrl+G)"), std::string::npos);
  EXPECT_NE(pane.Text().find("(also F12 or Ctrl+X)"), std::string::npos);
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("SYNTAX:"));
  EXPECT_EQ(pane.Text().find("Keys on every screen:"), std::string::npos) << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
}

TEST_F(TerminalScreens, TerminalIsGivenBackAfterSigterm) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_);
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pid_t pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.WaitFor("EXIT=143")) << pane.Text();
  ExpectSaneTerminal(pane);
}

TEST_F(TerminalScreens, TooSmallATerminalIsToldSo) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_, 70, 25);
  ASSERT_TRUE(pane.WaitFor("DIZSCOUT needs a terminal of at least 80 columns and 25 rows."))
      << pane.Text();
  EXPECT_EQ(pane.Text().find("SYNTAX:"), std::string::npos);
  pane.Tmux({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
}

}  // namespace
}  // namespace dz
