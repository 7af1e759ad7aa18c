// What the operator types is what the screens store, and what they show is
// what they mean: the real program from "dizscout INT=YES" in a tmux pane,
// the rule file read back with the sqlite3 tool, a second station in a real
// child process, the screens' colours read from capture-pane -e.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_test_support.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ExpectAt;
using testing::ExpectSaneTerminal;
using testing::kCursor;
using testing::RawSql;
using testing::Rule;
using testing::SecondStation;
using testing::TempDir;
using testing::TmuxPane;
using testing::WriteFile;

class OperatorScreens : public testing::TmuxTest {
 protected:
  // The rules, in rule-file order, as the sqlite3 tool prints them.
  static std::string Stored(const TempDir& dir) {
    testing::ProgramResult r = testing::RunProgram(
        {testing::FindOnPath("sqlite3"), "-batch", (dir / "SMARTDIR").string(),
         "SELECT PRIORITY, WORD_ONE, WORD_TWO, DEST_LISTING, DEST_DIRECTORY FROM SMART "
         "ORDER BY rowid"},
        dir.str());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  static void AddRules(const TempDir& dir, const std::vector<RuleRecord>& rules) {
    RuleFile file((dir / "SMARTDIR").string(), "SMARTDIR");
    ASSERT_TRUE(file.Create().ok());
    ASSERT_TRUE(file.Open(RuleFile::kShared).ok());
    for (const RuleRecord& r : rules) {
      file.record() = r;
      ASSERT_TRUE(file.Add().ok());
    }
  }

  // From the set-up screen's first field to the rule list.
  static void OpenRules(TmuxPane& pane) {
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    pane.Keys({"Tab", "Tab", "Tab", "F5"});
  }

  // Esc on the rule list back to the set-up screen (waited for, so that the
  // next key is not read as part of an escape sequence), then Ctrl+X.
  static void LeaveRules(TmuxPane& pane) {
    pane.Keys({"Escape"});
    ASSERT_TRUE(pane.WaitGone("SMART DIRECTORY")) << pane.Text();
  }

  static void Leave(TmuxPane& pane) {
    pane.Keys({"C-x"});
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    ExpectSaneTerminal(pane);
  }
};

// The number typed is the number stored: the field is selected whole when
// entered, Home moves in it, and a number past 255 gets the range message.
TEST_F(OperatorScreens, ThePriorityTypedIsThePriorityStored) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  OpenRules(pane);  // an empty rule file: the add form at once
  ASSERT_TRUE(pane.WaitFor("Record will be added")) << pane.Text();
  pane.Type("100");
  pane.Keys({"Tab"});
  pane.Type("ARJ");
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("100 ARJ")) << pane.Text();
  EXPECT_EQ(Stored(dir), "100|ARJ|||\\\n");

  // A change of it: 300 is refused with the range, 5 replaces the 100.
  pane.Keys({"M-c"});
  ASSERT_TRUE(pane.WaitFor("Record will be changed")) << pane.Text();
  pane.Type("300");
  pane.Keys({"Tab"});
  ASSERT_TRUE(pane.WaitFor("The priority must be a number from 0 to 255.")) << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitGone("The priority must be")) << pane.Text();
  pane.Type("5");
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("  5 ARJ")) << pane.Text();
  EXPECT_EQ(Stored(dir), "5|ARJ|||\\\n");

  // Home, then a digit before the 5.
  pane.Keys({"M-c"});
  ASSERT_TRUE(pane.WaitFor("Record will be changed")) << pane.Text();
  pane.Keys({"Home"});
  pane.Type("1");
  ASSERT_TRUE(pane.WaitFor(" 15")) << pane.Text();
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor(" 15 ARJ")) << pane.Text();
  EXPECT_EQ(Stored(dir), "15|ARJ|||\\\n");
  LeaveRules(pane);
  Leave(pane);
}

// Station A's delete form shows TWO; station B deletes TWO and adds THREE,
// which takes TWO's record number; A's Ok deletes nothing.
TEST_F(OperatorScreens, ADeleteFormNeverDeletesARuleItDidNotShow) {
  TempDir dir;
  AddRules(dir, {Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\"),
                 Rule(2, "TWO", "", "TWO.LST", "C:\\TWO\\")});
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  OpenRules(pane);
  ASSERT_TRUE(pane.WaitFor("1 of 2")) << pane.Text();
  pane.Keys({"Down", "M-d"});
  ASSERT_TRUE(pane.WaitFor("Select OK to delete")) << pane.Text();
  ExpectAt(pane.Rows(), 12, 30, Fit("TWO", 15));

  const std::string path = (dir / "SMARTDIR").string();
  SecondStation b([&] {
    RuleFile theirs(path, "SMARTDIR");
    if (!theirs.Open(RuleFile::kShared).ok()) return 'o';
    theirs.ClearCurrent();
    if (!theirs.Get(2).ok() || !theirs.Delete().ok()) return 'd';
    theirs.record() = Rule(3, "THREE", "", "THREE.LST", "C:\\THREE\\");
    if (!theirs.Add().ok()) return 'a';
    return theirs.RecordNumber() == 2 ? 'y' : 'n';
  });
  ASSERT_EQ(b.answer(), 'y') << "THREE took the number TWO had";
  b.Finish();

  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("THREE.LST")) << "the list, read again\n" << pane.Text();
  EXPECT_EQ(pane.Text().find("Select OK to delete"), std::string::npos);
  EXPECT_EQ(Stored(dir), "1|ONE||ONE.LST|C:\\ONE\\\n3|THREE||THREE.LST|C:\\THREE\\\n");
  LeaveRules(pane);
  Leave(pane);
}

TEST_F(OperatorScreens, TheSetupScreenStartsFromTheSettingsFile) {
  TempDir dir;
  WriteFile(dir / "DIZSCOUT.INI",
            "D=C:\\UPLOADS\r\nE=C:\\PCB\\MAIN\\NEW.DIR\r\nI=CR*.TXT\r\nS=NO\r\n");
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  const std::vector<std::u32string> rows = pane.Rows();
  ExpectAt(rows, 6, 9, Fit("C:\\UPLOADS", 60));
  ExpectAt(rows, 9, 9, Fit("C:\\PCB\\MAIN\\NEW.DIR", 63));
  ExpectAt(rows, 13, 9, Fit("CR*.TXT", 64));
  EXPECT_NE(rows[18][38], U' ') << "No is chosen\n" << pane.Text();
  EXPECT_EQ(rows[18][28], U' ') << "Yes is not";
  // The help says where the values come from.
  pane.Keys({"F1"});
  ASSERT_TRUE(pane.WaitFor("Where the values come from: each field starts from DIZSCOUT.INI"))
      << pane.Text();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("Where the values come from")) << pane.Text();
  Leave(pane);
}

// F10 and q, which other text tools quit with, never start a run; F10 leaves.
TEST_F(OperatorScreens, F10AndQNeverStartARun) {
  const std::vector<std::vector<std::string>> cases = {
      {"F10"},
      {"Tab", "Tab", "Tab", "Tab", "q", "F10"},  // q on the Ok button
      {"q", "F10"},                              // q typed into a field
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys.size());
    TempDir dir;
    fs::create_directories(dir / "PCB" / "MAIN");
    WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
    TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
    ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
    ExpectAt(pane.Rows(), 24, 3,
             "F1 Help  F5 List  Ctrl+Enter/Ctrl+R Run  Ctrl+Esc/F10 Leave  Esc Back");
    pane.Keys(keys);
    ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
    ExpectSaneTerminal(pane);
    EXPECT_FALSE(fs::exists(dir / "PCB" / "MAIN" / "PRIVATE")) << "no run, no listing";
  }
}

// One look of focus in every window, the cursor on the focused button's hot
// letter. `row` and `col` are the button's first cell; `hot` its hot letter's
// column.
TEST_F(OperatorScreens, EveryWindowShowsFocusAlikeWithTheCursorOnTheButton) {
  TempDir dir;
  AddRules(dir, {Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\")});
  WriteFile(dir / "UPLOAD.TXT", "an upload");
  // C: has no PCB\MAIN: the run stops at once in the stop dialog.
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  std::string seen;
  std::string focus;  // the look of the set-up screen's focused Ok
  auto expect_focus = [&](const char* window, int row, int col, int hot) {
    SCOPED_TRACE(window);
    const std::string want =
        std::to_string(1) + " " + std::to_string(hot - 1) + " " + std::to_string(row - 1);
    EXPECT_TRUE(pane.WaitForFormat(kCursor, want, &seen)) << seen << "\n" << pane.Text();
    const std::string look = pane.CellStyle(row, col);
    if (focus.empty()) focus = look;
    EXPECT_EQ(look, focus);
    EXPECT_EQ(look, "fg=15 bg=2 bold=0 reverse=0") << "white on green";
  };
  pane.Keys({"Tab", "Tab", "Tab", "Tab"});
  expect_focus("set-up screen", 22, 24, 25);
  EXPECT_NE(pane.CellStyle(22, 48), focus) << "Cancel is not focused";
  // Hot letters stand out: dark red on the grey of a button, black on the
  // green of the focused one (terminal colour numbers: red is 1).
  EXPECT_EQ(pane.CellStyle(22, 49), "fg=1 bg=7 bold=0 reverse=0") << "Cancel's C";
  EXPECT_EQ(pane.CellStyle(22, 25), "fg=0 bg=2 bold=0 reverse=0") << "Ok's O";

  pane.Keys({"BTab", "BTab", "BTab", "F5"});  // the picker
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  pane.Keys({"Tab", "Tab", "Tab"});  // files, directories, Ok
  expect_focus("picker", 15, 66, 69);
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("File Mask:")) << pane.Text();

  pane.Keys({"Tab", "Tab", "F5"});  // the rule list
  ASSERT_TRUE(pane.WaitFor("1 of 1")) << pane.Text();
  pane.Keys({"Tab"});
  expect_focus("rule list", 23, 11, 13);
  pane.Keys({"Enter"});  // Insert: the rule form
  ASSERT_TRUE(pane.WaitFor("Record will be added")) << pane.Text();
  pane.Type("300");
  pane.Keys({"Tab"});
  ASSERT_TRUE(pane.WaitFor("The priority must be a number from 0 to 255.")) << pane.Text();
  expect_focus("message box", 15, 37, 39);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitGone("The priority must be")) << pane.Text();
  pane.Type("2");
  pane.Keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
  expect_focus("rule form", 18, 24, 26);
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("Record will be added")) << pane.Text();
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("SMART DIRECTORY")) << pane.Text();

  pane.Keys({"C-r"});  // the run: the export file's directory is missing
  ASSERT_TRUE(pane.WaitFor("End program")) << pane.Text();
  int go_row = 0, go_col = 0;
  const auto rows = pane.Rows();
  for (int r = 0; r < 25 && go_row == 0; ++r) {
    const std::string text = testing::Utf8(rows[r]);
    if (auto at = text.find(" Go on |"); at != std::string::npos) {
      go_row = r + 1;
      go_col = static_cast<int>(testing::Decode(text.substr(0, at)).size()) + 1;
    }
  }
  ASSERT_GT(go_row, 0) << pane.Text();
  expect_focus("stop dialog", go_row, go_col, go_col + 1);
  pane.Keys({"M-e"});  // End program
  ASSERT_TRUE(pane.WaitFor("EXIT=1")) << pane.Text();
  ExpectSaneTerminal(pane);
}

// Another station holds the rule file: the form says it waits, Esc stops
// the wait, the edit stays, and Ok stores it once the file is free.
TEST_F(OperatorScreens, ALockedRuleFileIsWaitedForInSightAndOkTriesAgain) {
  TempDir dir;
  AddRules(dir, {Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\")});
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  OpenRules(pane);
  ASSERT_TRUE(pane.WaitFor("1 of 1")) << pane.Text();
  pane.Keys({"M-c"});
  ASSERT_TRUE(pane.WaitFor("Record will be changed")) << pane.Text();
  pane.Keys({"Tab", "C-u"});
  pane.Type("EDITED");
  ASSERT_TRUE(pane.WaitFor("EDITED")) << pane.Text();
  auto holder =
      std::make_unique<SecondStation>(testing::TakeWriteLock((dir / "SMARTDIR").string()));
  ASSERT_EQ(holder->answer(), 'y');
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("Waiting for the rule file: another station holds it.")) << pane.Text();
  EXPECT_NE(pane.Text().find("Esc stops waiting."), std::string::npos);
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitFor("The rule file is locked by another station;")) << pane.Text();
  EXPECT_NE(pane.Text().find("nothing was written. Ok tries again,"), std::string::npos);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitGone("The rule file is locked")) << pane.Text();
  EXPECT_NE(pane.Text().find("EDITED"), std::string::npos) << "the edit stayed\n" << pane.Text();
  holder.reset();  // the station lets go
  EXPECT_EQ(Stored(dir), "1|ONE||ONE.LST|C:\\ONE\\\n") << "nothing was written";
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("  1 EDITED")) << pane.Text();
  EXPECT_EQ(Stored(dir), "1|EDITED||ONE.LST|C:\\ONE\\\n");
  LeaveRules(pane);
  Leave(pane);
}

// Esc cancels the picker and leaves the rule list, from any field.
TEST_F(OperatorScreens, EscCancelsThePickerAndLeavesTheRuleList) {
  TempDir dir;
  AddRules(dir, {Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\")});
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  const std::string import_before = testing::Utf8(pane.Rows()[12]);
  pane.Keys({"Tab", "Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  pane.Keys({"Tab", "Tab"});  // on the directory list
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("File Mask:")) << pane.Text();
  EXPECT_EQ(testing::Utf8(pane.Rows()[12]), import_before) << "nothing chosen";

  pane.Keys({"Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("1 of 1")) << pane.Text();
  pane.Keys({"Tab", "Tab"});  // on Change
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("SMART DIRECTORY")) << pane.Text();
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  Leave(pane);
}

// F1 shows the help of the screen in use, and only its.
TEST_F(OperatorScreens, EachScreensHelpIsItsOwn) {
  TempDir dir;
  AddRules(dir, {Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\")});
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  const std::vector<std::string> headings = {"The set-up screen (dizscout INT=YES)",
                                             "The file list (F5 on", "The smart directory rules",
                                             "The rule form", "The progress screen"};
  auto help = [&](std::size_t which, const std::string& line) {
    SCOPED_TRACE(headings[which]);
    pane.Keys({"F1"});
    ASSERT_TRUE(pane.WaitFor(headings[which])) << pane.Text();
    const std::string text = pane.Text();
    EXPECT_NE(text.find(line), std::string::npos) << text;
    for (std::size_t i = 0; i < headings.size(); ++i) {
      if (i != which) {
        EXPECT_EQ(text.find(headings[i]), std::string::npos) << headings[i];
      }
    }
    pane.Keys({"Escape"});
    ASSERT_TRUE(pane.WaitGone(headings[which])) << pane.Text();
  };
  help(0, "F5 the field's list   Ctrl+Enter or Ctrl+R run");
  pane.Keys({"Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  help(1, "Alt+M the mask   Alt+O Ok   Alt+C Cancel   Esc cancels");
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("File Mask:")) << pane.Text();
  pane.Keys({"Tab", "Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("1 of 1")) << pane.Text();
  help(2, "Esc or Alt+X Exit");
  pane.Keys({"M-c"});
  ASSERT_TRUE(pane.WaitFor("Record will be changed")) << pane.Text();
  help(3, "Priority is a number from 0 to 255");
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("Record will be changed")) << pane.Text();
  LeaveRules(pane);
  Leave(pane);
}

// A whole 8.3 mask, the set-up screen's own example; Ok on NO MATCH says why.
TEST_F(OperatorScreens, ThePickersMaskHoldsTwelveCharacters) {
  TempDir dir;
  WriteFile(dir / "CR10.TXT", "captured");
  WriteFile(dir / "CREDIT.DOC", "not a match");
  TmuxPane pane(tmux_, dir.str(), "env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"Tab", "Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  pane.Keys({"C-u"});
  pane.Type("????????.TXTX");  // thirteen: the twelfth is the last taken
  ASSERT_TRUE(pane.WaitFor("????????.TXT")) << pane.Text();
  EXPECT_EQ(pane.Text().find("????????.TXTX"), std::string::npos) << pane.Text();
  pane.Keys({"C-u"});
  pane.Type("Q*.*");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("NO MATCH")) << pane.Text();
  pane.Keys({"M-o"});
  ASSERT_TRUE(pane.WaitFor("No file here matches the mask Q*.*.")) << pane.Text();
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitGone("No file here matches")) << pane.Text();
  pane.Keys({"M-m", "C-u"});
  pane.Type("CR*.TXT");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("CR10.TXT")) << pane.Text();
  EXPECT_EQ(pane.Text().find("CREDIT.DOC"), std::string::npos) << pane.Text();
  pane.Keys({"Enter"});  // the first file, chosen
  ASSERT_TRUE(pane.WaitGone("File Mask:")) << pane.Text();
  ExpectAt(pane.Rows(), 13, 9, Fit("C:\\CR10.TXT", 64));
  Leave(pane);
}

// 2,000 rules: the highlighted rule's directory on a line, its place, and a
// find by word.
TEST_F(OperatorScreens, TheRuleListAtTwoThousandRulesShowsPlaceDetailAndFinds) {
  TempDir dir;
  AddRules(dir, {});
  ASSERT_EQ(RawSql((dir / "SMARTDIR").string(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                   "INSERT INTO SMART SELECT 1, printf('W%04d', i), '', printf('L%04d.LST', i), "
                   "printf('C:\\FILES\\D%04d\\', i) FROM n"),
            "");
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  OpenRules(pane);
  ASSERT_TRUE(pane.WaitFor("1 of 2000")) << pane.Text();
  auto expect_rule = [&](const std::string& n, const std::string& where) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(pane.WaitFor("Directory: C:\\FILES\\D" + n + "\\")) << pane.Text();
    const std::vector<std::u32string> rows = pane.Rows();
    ExpectAt(rows, 21, 4, Fit("Listing:   L" + n + ".LST", 51));
    ExpectAt(rows, 22, 4, Fit("Directory: C:\\FILES\\D" + n + "\\", 51));
    ExpectAt(rows, 21, 60, std::string(18 - where.size(), ' ') + where);
  };
  expect_rule("0001", "1 of 2000");
  pane.Keys({"End"});
  expect_rule("2000", "2000 of 2000");
  pane.Keys({"Home"});
  pane.Type("w1234");
  expect_rule("1234", "Find: w1234");
  pane.Keys({"Up"});
  expect_rule("1233", "1233 of 2000");
  LeaveRules(pane);
  Leave(pane);
}

// Under a locale that is not UTF-8 the mark where a long name was cut is an
// ASCII "~", never a "?".
TEST_F(OperatorScreens, CutNamesShowAnAsciiMarkWithoutUtf8) {
  TempDir dir;
  fs::create_directories(dir / "Long Mixed Case Directory");
  TmuxPane pane(tmux_, dir.str(), "env TERM=vt100 LANG=C LC_ALL=C " + program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"Tab", "Tab", "F5"});
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  ASSERT_TRUE(pane.WaitFor("Long Mixed Ca~")) << pane.Text();
  EXPECT_EQ(pane.Text().find("Long Mixed Ca?"), std::string::npos);
  pane.Keys({"Escape"});
  ASSERT_TRUE(pane.WaitGone("File Mask:")) << pane.Text();
  Leave(pane);
}

// The progress screen's bottom row shows the end of paths too long for it:
// the export file stays in sight.
TEST_F(OperatorScreens, TheProgressScreenShowsTheEndOfALongExportPath) {
  TempDir dir;
  const std::string listings = "listings-for-callers";
  fs::create_directories(dir / listings);
  const std::string export_file = (dir / listings / "UPLOADS.DIR").string();
  ASSERT_LE(export_file.size(), 62u) << "the export field holds it";
  WriteFile(dir / "DIZSCOUT.INI", "E=" + export_file + "\r\nI=NONE.TXT\r\n");
  WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
  TmuxPane pane(tmux_, dir.str(), program_ + " INT=YES");
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-r"});
  ASSERT_TRUE(pane.WaitFor("press any key")) << pane.Text();
  const std::string bottom = testing::Utf8(pane.Rows()[24]);
  EXPECT_EQ(bottom.substr(0, 9), "Options: ") << bottom;
  const std::string tail = "/" + listings + "/UPLOADS.DIR";
  EXPECT_EQ(bottom.substr(bottom.size() - tail.size()), tail) << bottom;
  EXPECT_NE(bottom.find("\u00AB"), std::string::npos) << "the cut is marked: " << bottom;
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
}

}  // namespace
}  // namespace dz
