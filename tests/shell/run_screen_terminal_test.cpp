// The real program's cursor and its runs in a tmux pane: the cursor back in
// its field after the help window, none on the progress screen, the end of
// an interactive run held until a key, Esc during a slow run stopping after
// the file in hand, and a mistyped search directory told in a box.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::ReadLines;
using testing::TempDir;
using testing::TmuxPane;
using testing::WriteFile;

class RunScreenTerminal : public testing::TmuxTest {};

// Waits until the pane's format `f` reads `want`; false after 10 seconds.
bool WaitForFormat(TmuxPane& pane, const std::string& f, const std::string& want,
                   std::string* seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    *seen = pane.Format(f);
    if (*seen == want) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

const char kCursor[] = "#{cursor_flag} #{cursor_x} #{cursor_y}";

TEST_F(RunScreenTerminal, TheCursorIsBackInTheFieldAtOnceAfterTheHelpWindow) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  // At the end of the starting directory in field 1 (row 6, column 9).
  const std::string in_field = "1 " + std::to_string(8 + dir.str().size()) + " 5";
  std::string seen;
  ASSERT_TRUE(WaitForFormat(pane, kCursor, in_field, &seen)) << seen;
  pane.Keys({"F1"});
  ASSERT_TRUE(pane.WaitFor("Keys on every screen:")) << pane.Text();
  auto rows = pane.Rows();
  ExpectAt(rows, 3, 1, "\xDB" + std::string(78, '\xDC') + "\xDB");  // the band is whole
  ExpectAt(rows, 4, 3, "\xDB\xDF\xDF\xDF");                         // the window begins below
  EXPECT_TRUE(WaitForFormat(pane, "#{cursor_flag}", "0", &seen)) << "no cursor in the help";
  pane.Keys({"Escape"});
  EXPECT_TRUE(WaitForFormat(pane, kCursor, in_field, &seen)) << seen << "\n" << pane.Text();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
}

// A command interpreter that takes a second over every archiver command.
std::string SlowInterpreter(const TempDir& dir) {
  fs::path script = dir / "SLOWCMD";
  WriteFile(script, "#!/bin/sh\nsleep 1\nexec '" + testing::BuiltProgram("dizscout-command") +
                        "' \"$@\"\n");
  chmod(script.c_str(), 0755);
  return script.string();
}

TEST_F(RunScreenTerminal, EscDuringARunStopsAfterTheFileInHandWithAWholeListing) {
  TempDir dir;
  TempDir bin;
  fs::create_directories(dir / "PCB" / "MAIN");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    testing::MakeZip(dir / name, {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
  TmuxPane pane(tmux_, dir.str(),
                "env DRIVE_C=" + dir.str() + " COMSPEC=" + SlowInterpreter(bin) + " " + program_ +
                    " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-g"});  // run
  ASSERT_TRUE(pane.WaitFor("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP")) << pane.Text();
  std::string seen;
  EXPECT_TRUE(WaitForFormat(pane, "#{cursor_flag}", "0", &seen))
      << "a cursor on the progress screen";
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("Stop after this file?")) << pane.Text();
  pane.Keys({"Enter"});  // Yes has the cursor
  // A.ZIP is finished; B.ZIP, C.ZIP and the rule file SMARTDIR are left.
  ASSERT_TRUE(pane.WaitFor("RUN INTERRUPTED: 3 FILES LEFT UNDONE")) << pane.Text();
  ASSERT_TRUE(pane.WaitFor("press any key")) << pane.Text();
  ExpectAt(
      pane.Rows(), 24, 1,
      Fit("Stopped: 4 files, 1 described, 0 not found, 0 moved, 3 undone - press any key", 80));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=3")) << pane.Text();
  ExpectSaneTerminal(pane);
  std::vector<std::string> listing = ReadLines(dir / "PCB" / "MAIN" / "PRIVATE");
  ASSERT_EQ(listing.size(), 1u) << "one whole entry, nothing begun after it";
  EXPECT_EQ(listing[0].substr(0, 12), Fit("A.ZIP", 12));
  EXPECT_NE(listing[0].find("About A.ZIP"), std::string::npos) << listing[0];
}

TEST_F(RunScreenTerminal, NoAtTheStopQuestionLetsTheRunGoOn) {
  TempDir dir;
  TempDir bin;
  fs::create_directories(dir / "PCB" / "MAIN");
  for (const char* name : {"A.ZIP", "B.ZIP"})
    testing::MakeZip(dir / name, {{"FILE_ID.DIZ", std::string("About ") + name + "\r\n"}});
  TmuxPane pane(tmux_, dir.str(),
                "env DRIVE_C=" + dir.str() + " COMSPEC=" + SlowInterpreter(bin) + " " + program_ +
                    " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-g"});
  ASSERT_TRUE(pane.WaitFor("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP")) << pane.Text();
  pane.Keys({"F12"});  // Ctrl+Esc's alternative asks too
  ASSERT_TRUE(pane.WaitFor("Stop after this file?")) << pane.Text();
  pane.Keys({"Tab", "Enter"});  // No
  ASSERT_TRUE(pane.WaitFor("Done: 3 files, 2 described, 1 not found, 0 moved - press any key"))
      << pane.Text();
  pane.Keys({"q"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  EXPECT_EQ(ReadLines(dir / "PCB" / "MAIN" / "PRIVATE").size(), 3u);
}

TEST_F(RunScreenTerminal, AMistypedSearchDirectoryIsToldInABoxAndTheScreenStays) {
  TempDir dir;
  fs::create_directories(dir / "PCB" / "MAIN");
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-u"});  // clears the field
  pane.Type("C:\\UPLAODS");
  ASSERT_TRUE(pane.WaitFor("C:\\UPLAODS ")) << pane.Text();
  pane.Keys({"C-g"});
  ASSERT_TRUE(pane.WaitFor("SEARCH DIRECTORY NOT FOUND:")) << pane.Text();
  std::string text = pane.Text();
  EXPECT_NE(text.find("SEARCH DIRECTORY NOT FOUND: C:\\UPLAODS "), std::string::npos) << text;
  EXPECT_NE(text.find("(" + dir.str() + "/UPLAODS) "), std::string::npos) << text;
  pane.Keys({"Enter"});  // closes the box
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  EXPECT_EQ(pane.Text().find("SEARCH DIRECTORY NOT FOUND:"), std::string::npos) << pane.Text();
  pane.Keys({"C-x"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  EXPECT_FALSE(fs::exists(dir / "PCB" / "MAIN" / "PRIVATE")) << "no run, no listing";
}

}  // namespace
}  // namespace dz
