// The rule browse and form in the real program in a tmux pane: F5 on the
// set-up screen's smart-directory field opens the browse, a rule is added,
// changed and another deleted through the form, Exit returns to the set-up
// screen with that field active, and the sqlite3 tool then finds exactly
// what was typed in the rule file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::RunProgram;
using testing::TempDir;
using testing::TmuxPane;
using testing::Utf8;

class RuleBrowseTerminal : public testing::TmuxTest {};

std::string Row(unsigned priority, std::string_view one, std::string_view two,
                std::string_view listing) {
  return PictureN3(priority) + " " + Fit(one, 15) + " " + Fit(two, 15) + " " +
         Fit(listing, 40).substr(0, 74 - 36);
}

TEST_F(RuleBrowseTerminal, OperatorAddsChangesAndDeletesRulesFromTheSetupScreen) {
  TempDir dir;
  {
    RuleFile rules((dir / "SMARTDIR").string(), "SMARTDIR");
    ASSERT_TRUE(rules.Create().ok());
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record().priority = 1;
    rules.record().word_one = Fit("OLD", 15);
    rules.record().dest_listing = Fit("OLD.LST", 40);
    ASSERT_TRUE(rules.Add().ok());
  }
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"Tab", "Tab", "Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("SMART DIRECTORY REDIRECTION")) << pane.Text();

  // The browse as laid out.
  std::vector<std::u32string> rows = pane.Rows();
  ExpectAt(rows, 1, 1, "\xDB" + std::string(78, '\xDF') + "\xDB");
  for (int row = 2; row <= 24; ++row) {
    ExpectAt(rows, row, 1, "\xDB");
    ExpectAt(rows, row, 80, "\xDB");
  }
  ExpectAt(rows, 25, 1, "\xDB" + std::string(78, '\xDC') + "\xDB");
  ExpectAt(rows, 2, 4, "SMART DIRECTORY REDIRECTION - Add file to the correct file list, and move");
  ExpectAt(rows, 3, 4, std::string(74, ' '));
  ExpectAt(rows, 4, 4, Row(1, "OLD", "", "OLD.LST"));
  ExpectAt(rows, 23, 11, "  Insert  |");
  ExpectAt(rows, 23, 25, "  Change  |");
  ExpectAt(rows, 23, 39, "  Delete  |");
  ExpectAt(rows, 23, 63, "  Exit  |");

  // Insert: the form as laid out (16 x 76 at row 5, column 3).
  pane.Keys({"M-i"});
  ASSERT_TRUE(pane.WaitFor("Record will be added")) << pane.Text();
  rows = pane.Rows();
  ExpectAt(rows, 5, 3, "\xDB" + std::string(74, '\xDF') + "\xDB");
  ExpectAt(rows, 6, 19, "Update Smart Directory Redirection Information");
  ExpectAt(rows, 8, 26, "     Record will be added     ");
  ExpectAt(rows, 11, 6, "Priority:");
  ExpectAt(rows, 11, 30, "  0");
  ExpectAt(rows, 12, 6, "Word One:");
  ExpectAt(rows, 13, 6, "Word Two:");
  ExpectAt(rows, 14, 6, "Destination Listing:");
  ExpectAt(rows, 15, 6, "Destination Directory:");
  ExpectAt(rows, 18, 24, "  Ok  |");
  ExpectAt(rows, 18, 44, "  Cancel  |");
  ExpectAt(rows, 20, 3, "\xDB" + std::string(74, '\xDC') + "\xDB");

  pane.Keys({"BSpace"});
  pane.Type("5");
  pane.Keys({"Tab"});
  pane.Type("ARJ");
  pane.Keys({"Tab"});
  pane.Type("zip");
  pane.Keys({"Tab"});
  pane.Type("C:\\LISTS\\ARJ.LST");
  pane.Keys({"Tab"});
  pane.Type("c:\\files\\arj");
  pane.Keys({"Tab"});
  ASSERT_TRUE(pane.WaitFor("C:\\FILES\\ARJ\\")) << pane.Text();
  pane.Keys({"Enter"});  // Ok
  ASSERT_TRUE(pane.WaitFor(Utf8(testing::Glyphs(Row(5, "ARJ", "zip", "C:\\LISTS\\ARJ.LST")))))
      << pane.Text();
  rows = pane.Rows();
  ExpectAt(rows, 4, 4, Row(1, "OLD", "", "OLD.LST"));
  ExpectAt(rows, 5, 4, Row(5, "ARJ", "zip", "C:\\LISTS\\ARJ.LST"));

  // Change the new rule (second row): its second word.
  pane.Keys({"Down", "M-c"});
  ASSERT_TRUE(pane.WaitFor("Record will be changed")) << pane.Text();
  pane.Keys({"Tab", "Tab"});
  pane.Keys({"-N", "20", "BSpace"});
  pane.Type("lha");
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor(Utf8(testing::Glyphs(Row(5, "ARJ", "lha", "C:\\LISTS\\ARJ.LST")))))
      << pane.Text();

  // Delete the old rule (first row again after the change).
  pane.Keys({"M-d"});
  ASSERT_TRUE(pane.WaitFor("Select OK to delete")) << pane.Text();
  ExpectAt(pane.Rows(), 12, 30, Fit("OLD", 15));
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("SMART DIRECTORY REDIRECTION")) << pane.Text();
  for (int i = 0; i < 100 && pane.Text().find("OLD.LST") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  rows = pane.Rows();
  ExpectAt(rows, 4, 4, Row(5, "ARJ", "lha", "C:\\LISTS\\ARJ.LST"));
  ExpectAt(rows, 5, 4, std::string(74, ' '));

  // Exit: the set-up screen, its smart-directory field active (Right moves
  // its choice from Yes to No).
  pane.Keys({"M-x"});
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  EXPECT_NE(pane.Rows()[18][28], U' ') << "Yes is chosen";
  pane.Keys({"Right"});
  for (int i = 0; i < 100 && pane.Rows()[18][38] == U' '; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(pane.Rows()[18][38], U' ') << "No is chosen: Right reached field 4\n" << pane.Text();
  EXPECT_EQ(pane.Rows()[18][28], U' ');
  pane.Keys({"M-c"});  // Cancel of the set-up screen
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);

  testing::ProgramResult stored = RunProgram({testing::FindOnPath("sqlite3"), "-batch",
                                              (dir / "SMARTDIR").string(), "SELECT * FROM SMART"},
                                             dir.str());
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(stored.out, "5|ARJ|lha|C:\\LISTS\\ARJ.LST|C:\\FILES\\ARJ\\\n");
}

}  // namespace
}  // namespace dz
