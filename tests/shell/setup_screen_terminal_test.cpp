// The interactive set-up screen of the real program in a tmux pane: its
// layout cell by cell, a run started from it with typed values (the progress
// screen is read back from the recorded terminal output), and the terminal
// given back on every way out.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "finder/run_date.h"
#include "services/text/fixed_text.h"
#include "tests/shell/screen_layouts.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::Glyphs;
using testing::Placed;
using testing::ReadFile;
using testing::ReadLines;
using testing::SetupScreenLayout;
using testing::TempDir;
using testing::TmuxPane;
using testing::Utf8;
using testing::WriteFile;

class SetupScreenTerminal : public testing::TmuxTest {};

TEST_F(SetupScreenTerminal, ShowsEveryTextAtItsRowAndColumnAndNothingElse) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  const std::vector<std::u32string> rows = pane.Rows();

  // The expected screen: blanks, the layout, the starting directory in field 1.
  std::vector<std::u32string> want(25, std::u32string(80, U' '));
  auto place = [&](int row, int col, std::string_view cp437) {
    std::u32string glyphs = Glyphs(cp437);
    want[row - 1].replace(static_cast<std::size_t>(col - 1), glyphs.size(), glyphs);
  };
  for (const Placed& p : SetupScreenLayout()) {
    place(p.row, p.col, p.text);
    ExpectAt(rows, p.row, p.col, p.text);
  }
  place(6, 9, dir.str());
  ExpectAt(rows, 6, 9, dir.str() + " ");

  // The chosen option ("Y", from start-up) is marked, the other is not.
  EXPECT_NE(rows[18][28], U' ') << "no mark before Yes";
  EXPECT_EQ(rows[18][38], U' ') << "a mark before No";
  want[18][28] = rows[18][28];
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Utf8(rows[row - 1]), Utf8(want[row - 1])) << "row " << row;
  }

  // The hot letter of the export prompt has a colour of its own.
  std::string coloured = pane.RowWithColours(8);
  std::size_t rest = coloured.find("xport Descriptions to?");
  ASSERT_NE(rest, std::string::npos) << coloured;
  std::size_t letter = coloured.rfind('E', rest);
  ASSERT_NE(letter, std::string::npos) << coloured;
  EXPECT_GT(rest, letter + 1) << "E and xport in the same colour: " << coloured;
  EXPECT_EQ(coloured.substr(letter + 1, 2), "\x1B[") << coloured;

  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
}

// The date of entries written today: MM-DD-YY of tomorrow.
std::string EntryDate() {
  std::string d = RunDateForToday();
  return d.substr(0, 2) + "-" + d.substr(3, 2) + "-" + d.substr(6, 2);
}

// The first line of an entry written today for an upload of `size` bytes.
std::string EntryLine(std::string_view name, int size, std::string_view description) {
  std::string digits = std::to_string(size);
  return Fit(name, 12) + std::string(9 - digits.size(), ' ') + digits + "  " + EntryDate() + "  " +
         std::string(description);
}

// The terminal output up to the end of the last `text` in it, shown in a
// fresh pane of the same kind: what the screen looked like at that moment.
std::vector<std::u32string> ScreenAt(const std::string& tmux, const TempDir& dir,
                                     const std::string& recording, const std::string& text) {
  std::size_t at = recording.rfind(text);
  if (at == std::string::npos) return {};
  WriteFile(dir / "replay", recording.substr(0, at + text.size()));
  TmuxPane replay(tmux, dir.str(), "cat replay; sleep 600");
  if (!replay.WaitFor(text)) return {};
  return replay.Rows();
}

TEST_F(SetupScreenTerminal, OkRunsTheFinderOnTheTypedValuesOverTheSetupScreen) {
  TempDir dir;
  fs::create_directory(dir / "UP");
  WriteFile(dir / "UP" / "FOO.ZIP", "x");
  WriteFile(dir / "UP" / "NONE.ZZZ", "yy");
  // Found by the starting import mask *.TXT, in the directory searched.
  const std::string capture =
      "Files captured from another board\r\n"
      "FOO.ZIP         12345  01-01-93  Great tool\r\n" +
      std::string(31, ' ') + "| for everyone\r\n";
  WriteFile(dir / "UP" / "CAPTURE.TXT", capture);
  const fs::path recording = dir / "terminal.out";

  // C: is the test directory, so the DOS paths typed stay inside it.
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES", 80, 25,
                TmuxPane::Start::kHeld);
  pane.Record(recording);
  pane.Release();
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  // Each field holds its starting value: clear it first.
  pane.Keys({"End"});
  pane.Keys({"-N", "70", "BSpace"});
  pane.Type("C:\\UP");
  pane.Keys({"Enter"});
  pane.Keys({"End"});
  pane.Keys({"-N", "70", "BSpace"});
  pane.Type("C:\\FILES.DIR");
  ASSERT_TRUE(pane.WaitFor("C:\\FILES.DIR ")) << pane.Text();
  pane.Keys({"Tab", "Tab", "Tab"});  // import mask, redirection, Ok
  pane.Keys({"Enter"});
  // The final progress screen stays, saying what the run did, until a key.
  ASSERT_TRUE(pane.WaitFor("press any key")) << pane.Text();
  ExpectAt(pane.Rows(), 24, 1,
           Fit("Done: 3 files, 1 described, 2 not found, 0 moved, 0 not done - press any key", 80));
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0") << "no cursor on the progress screen";
  pane.Keys({"x"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
  EXPECT_FALSE(fs::exists(dir / "PCB")) << "the starting export file was used";

  EXPECT_EQ(
      ReadLines(dir / "FILES.DIR"),
      (std::vector<std::string>{
          EntryLine("FOO.ZIP", 1, "Great tool for everyone"),
          EntryLine("CAPTURE.TXT", static_cast<int>(capture.size()), "** Description Not Found **"),
          EntryLine("NONE.ZZZ", 2, "** Description Not Found **"),
      }));

  // The progress screen was drawn, then closed when the run ended.
  pane.StopRecording();
  std::string out;
  for (int i = 0; i < 200 && out.find("EXIT=0") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out = ReadFile(recording);
  }
  ASSERT_NE(out.find("EXIT=0"), std::string::npos) << "the recording is incomplete";
  const std::vector<std::u32string> rows = ScreenAt(tmux_, dir, out, "Great tool for everyone");
  ASSERT_EQ(rows.size(), 25u) << "the progress log was not drawn";
  std::string shown;
  for (const auto& r : rows) shown += Utf8(r) + "\n";
  SCOPED_TRACE("the progress screen:\n" + shown);
  ExpectAt(rows, 1, 1, std::string(15, ' ') + "DIZSCOUT - Find File Descriptions, and Move Files ");
  ExpectAt(rows, 22, 1, Fit("CHECKING FOR DESCRIPTIONS IN CAPTURE.TXT", 80));
  ExpectAt(rows, 23, 1,
           Fit("FOO.ZIP              1  " + EntryDate() + " Great tool for everyone", 80));
  ExpectAt(rows, 25, 1, Fit("Options:  Filter Recheck C:\\UP *.TXT C:\\FILES.DIR", 80));
  // The archive phase: the outcome lines replace their CHECKING lines (and a
  // file that is no archive replaces the previous file's line) in place.
  ExpectAt(rows, 20, 1, Fit("NO FILE_ID.DIZ CONTAINED WITHIN CAPTURE.TXT", 80));
  ExpectAt(rows, 21, 1, Fit("NO FILE_ID.DIZ CONTAINED WITHIN NONE.ZZZ", 80));
  for (int row = 2; row <= 19; ++row) ExpectAt(rows, row, 1, std::string(80, ' '));
}

// One stop signal ends the program as an interrupted run (exit code 3); two
// end it at once, as the signal's default would. Both are sent while the
// program is stopped, so both are waiting when it goes on: SIGINT is taken
// first, and SIGTERM then ends it.
TEST_F(SetupScreenTerminal, SignalsEndingTheProgramGiveTheTerminalBack) {
  const struct {
    std::vector<int> signals;
    const char* exit;
  } cases[] = {{{SIGTERM}, "EXIT=3"},
               {{SIGINT}, "EXIT=3"},
               {{SIGHUP}, "EXIT=3"},
               {{SIGINT, SIGTERM}, "EXIT=143"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    TempDir dir;
    TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pid_t pid = pane.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    for (int sig : c.signals) ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(pane.WaitFor(c.exit)) << pane.Text();
    ExpectSaneTerminal(pane);
    EXPECT_EQ(pane.Text().find("Use Smart Directories?"), std::string::npos)
        << "the set-up screen is still shown:\n"
        << pane.Text();
  }
}

// Every terminal type an operator may have, in both kinds of locale: the
// program leaves through Ctrl+X with exit code 0 and gives the terminal back.
// (On TERM=linux curses loads the console mouse library, whose own leak once
// turned every such run of the checked build into exit code 1.)
TEST_F(SetupScreenTerminal, EveryTerminalTypeAndLocaleLeavesCleanly) {
  for (const char* term : {"xterm-256color", "screen-256color", "linux", "vt100"}) {
    for (const char* lang : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(std::string("TERM=") + term + " LANG=" + lang);
      TempDir dir;
      TmuxPane pane(tmux_, dir.str(),
                    std::string("env TERM=") + term + " LANG=" + lang + " LC_ALL=" + lang + " " +
                        program_ + " INT=YES");
      ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
      pane.Keys({"C-x"});
      ASSERT_TRUE(pane.WaitFor("EXIT=")) << pane.Text();
      EXPECT_NE(pane.Text().find("EXIT=0"), std::string::npos) << pane.Text();
      ExpectSaneTerminal(pane);
      EXPECT_EQ(pane.Text().find("Use Smart Directories?"), std::string::npos) << pane.Text();
    }
  }
}

// A terminal that cannot place the cursor (TERM=dumb) cannot show a screen:
// drawn anyway, the set-up screen scrolled past as one line of blocks while
// the program waited for keys. Such a terminal, or one the terminal database
// does not know (which once also ended interactive mode silently with 0), is
// refused for interactive mode with a message; a batch run does its work
// without a screen.
TEST_F(SetupScreenTerminal, ATerminalThatCannotShowScreensIsRefusedForInteractiveMode) {
  const struct {
    const char* term;
    const char* words;
    const char* exit;
  } cases[] = {{"dumb", " INT=YES", "EXIT=2"},
               {"no-such-terminal", " INT=YES", "EXIT=2"},
               {"dumb", "", "EXIT=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + c.words);
    TempDir dir;
    fs::create_directory(dir.path() / "UP");
    WriteFile(dir.path() / "UP" / "NOTES.TXT", "not an archive\r\n");
    WriteFile(dir.path() / "DIZSCOUT.INI",
              "D=" + (dir.path() / "UP").string() +
                  "\r\nI=*.CAP\r\nE=" + (dir.path() / "FILES.DIR").string() + "\r\n");
    TmuxPane pane(tmux_, dir.str(), std::string("env TERM=") + c.term + " " + program_ + c.words);
    ASSERT_TRUE(pane.WaitFor("EXIT=")) << pane.Text();
    std::string text = pane.Text();
    EXPECT_NE(text.find(c.exit), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("(TERM=") + c.term + ") cannot be used"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\u2588"), std::string::npos) << "a screen was drawn:\n" << text;
    ExpectSaneTerminal(pane);
    bool batch = *c.words == '\0';
    EXPECT_EQ(ReadFile(dir.path() / "FILES.DIR").find("NOTES.TXT") != std::string::npos, batch)
        << "a listing entry only from the batch run";
  }
}

}  // namespace
}  // namespace dz
