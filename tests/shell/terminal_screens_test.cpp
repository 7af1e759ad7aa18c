// The real program in a real terminal: dizscout runs in a tmux pane of 80x25
// (a private tmux server per test), and the pane's text is checked at rows
// and columns; after the program ends, the terminal must be as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/shell/tmux_pane.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::TempDir;
using testing::TmuxPane;
using testing::WriteFile;

class TerminalScreens : public testing::TmuxTest {};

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
  // Why it is shown, below its texts, and the Ok button below the reasons.
  ExpectAt(rows, 16, 4, "DIZSCOUT.INI lacks E= (export to).");
  ExpectAt(rows, 17, 4, "DIZSCOUT.INI was read from " + (dir / "DIZSCOUT.INI").string() + ".");
  ExpectAt(rows, 18, 4, std::string(76, ' '));
  ExpectAt(rows, 20, 4, "Press F8 to see the values DIZSCOUT.INI holds.");
  ExpectAt(rows, 22, 38, " Ok |");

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
  ASSERT_TRUE(pane.WaitFor("EXIT=2")) << pane.Text();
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
  for (const char* start : {"C-Enter", "C-r"}) {
    SCOPED_TRACE(start);
    TempDir dir;
    std::filesystem::create_directories(dir / "PCB" / "MAIN");
    WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
    // C: is the test directory, so the starting export file lands in it.
    TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pane.Keys({start});
    // UPLOAD.ZZZ; the rule file SMARTDIR made in the directory searched is no upload.
    ASSERT_TRUE(pane.WaitFor(
        "Done: 1 files, 0 described, 1 not found, 0 moved, 0 not done - press any key"))
        << pane.Text();
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    ExpectSaneTerminal(pane);
    std::string listing = testing::ReadFile(dir / "PCB" / "MAIN" / "PRIVATE");
    EXPECT_NE(listing.find("UPLOAD.ZZZ"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("SMARTDIR"), std::string::npos) << listing;
  }
}

TEST_F(TerminalScreens, F1ShowsTheHelpWindowOverTheScreen) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_);
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pane.Keys({"F1"});
  ASSERT_TRUE(pane.WaitFor("The syntax screen")) << pane.Text();
  EXPECT_NE(pane.Text().find("Keys: F1 this help   F8 the values DIZSCOUT.INI holds"),
            std::string::npos)
      << pane.Text();
  EXPECT_EQ(pane.Text().find("The set-up screen"), std::string::npos) << "this screen's help only";
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("SYNTAX:"));
  EXPECT_EQ(pane.Text().find("The syntax screen"), std::string::npos) << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=2")) << pane.Text();
}

// The syntax screen waits for a key: SIGTERM ends the program there as an
// interrupted one, the terminal given back.
TEST_F(TerminalScreens, TerminalIsGivenBackAfterSigterm) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_);
  ASSERT_TRUE(pane.WaitFor("SYNTAX:")) << pane.Text();
  pid_t pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.WaitFor("EXIT=3")) << pane.Text();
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
  ASSERT_TRUE(pane.WaitFor("EXIT=2")) << pane.Text();
  ExpectSaneTerminal(pane);
}

}  // namespace
}  // namespace dz
