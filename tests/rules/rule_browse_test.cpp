// The rule browse on the scripted backend over real rule files: its layout,
// the order of its list, the filling with keys served between reads (Esc
// while filling against after), the buttons, the empty file, and the
// progress bar.

#include "rules/rule_browse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/rules/rule_screen_support.h"
#include "tests/rules/rule_test_support.h"

namespace dz {
namespace {

using testing::Grid;
using testing::RawSql;
using testing::Rule;
using testing::Typed;

constexpr std::size_t kListTop = 4;  // screen rows 4 to 20
constexpr int kListRows = 17;
const std::string kFormTitle = "Update Smart Directory Redirection Information";

// The list rows as shown: 74 columns from column 4.
std::vector<std::string> ListRows(const Grid& screen) {
  std::vector<std::string> rows;
  for (int i = 0; i < kListRows; ++i) rows.push_back(screen[kListTop - 1 + i].substr(3, 74));
  return rows;
}

// The first `n` shown rows, trailing blanks removed.
std::vector<std::string> Shown(const Grid& screen, std::size_t n) {
  std::vector<std::string> rows;
  for (const std::string& r : ListRows(screen)) {
    if (rows.size() == n) break;
    rows.emplace_back(TrimRight(r));
  }
  return rows;
}

bool ShowsForm(const Grid& screen) {
  for (const std::string& row : screen) {
    if (row.find(kFormTitle) != std::string::npos) return true;
  }
  return false;
}

class RuleBrowseTest : public testing::RuleFileFixture {
 protected:
  void Browse(const std::vector<KeyCode>& keys) {
    session_.backend->Keys(keys);
    RunRuleBrowse(*session_.forms, file_);
    EXPECT_EQ(session_.backend->keys_left(), 0u) << "the browse closed after exactly these keys";
  }
  const std::vector<Grid>& Seen() const { return session_.backend->seen_at_key(); }
  int FormsShown() const {
    int n = 0;
    bool before = false;
    for (const Grid& g : Seen()) {
      bool now = ShowsForm(g);
      n += now && !before ? 1 : 0;
      before = now;
    }
    return n;
  }

  testing::RuleScreenSession session_;
};

TEST(RuleDisplayLine, HoldsEveryFieldAtItsWidthOneBlankApart) {
  const std::string line =
      RuleDisplayLine(Rule(7, "ARJ", "zip", "C:\\LISTS\\ARJ.LST", "C:\\FILES\\ARJ\\"));
  EXPECT_EQ(line.size(), kRuleDisplayWidth);
  EXPECT_EQ(line,
            "  7 ARJ             zip             C:\\LISTS\\ARJ.LST                         "
            "C:\\FILES\\ARJ\\                           ");
  EXPECT_EQ(RuleDisplayLine(Rule(255, "", "")).substr(0, 4), "255 ");
  EXPECT_EQ(RuleDisplayLine(RuleRecord()), "  0" + std::string(114, ' '));
}

TEST_F(RuleBrowseTest, ShowsTheWindowAsLaidOut) {
  Add(Rule(7, "ARJ", "zip", "C:\\LISTS\\ARJ.LST", "C:\\FILES\\ARJ\\"));
  Add(Rule(1, "GIF", "", "GIF.LST", "C:\\GIF\\"));
  Browse({key::Alt('X')});
  ASSERT_EQ(Seen().size(), 1u);
  Grid want(25, std::string(80, ' '));
  auto put = [&](int row, int col, const std::string& text) {
    want[row - 1].replace(static_cast<std::size_t>(col - 1), text.size(), text);
  };
  put(1, 1, "\xDB" + std::string(78, '\xDF') + "\xDB");
  for (int row = 2; row <= 24; ++row) {
    put(row, 1, "\xDB");
    put(row, 80, "\xDB");
  }
  put(25, 1, "\xDB" + std::string(78, '\xDC') + "\xDB");
  put(2, 4, "SMART DIRECTORY REDIRECTION - Add file to the correct file list, and move");
  put(4, 4, "  1 GIF                             GIF.LST                               ");
  put(5, 4, "  7 ARJ             zip             C:\\LISTS\\ARJ.LST                      ");
  // The highlighted rule in full, its place, and the keys.
  put(21, 4, "Listing:   GIF.LST");
  put(21, 72, "1 of 2");
  put(22, 4, "Directory: C:\\GIF\\");
  put(23, 11, "  Insert  |");
  put(23, 25, "  Change  |");
  put(23, 39, "  Delete  |");
  put(23, 63, "  Exit  |");
  put(24, 4, "F1 Help  Alt+I Insert  Alt+C Change  Alt+D Delete  Esc Exit  Type: find");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Seen()[0][row - 1], want[row - 1]) << "row " << row;
}

TEST_F(RuleBrowseTest, ListsByPriorityThenWordOneThenWordTwoAscending) {
  // Added out of order; the file gives them back in key order (word two
  // descending), the list shows word two ascending.
  Add(Rule(5, "ARJ", "ZIP"));
  Add(Rule(5, "ARJ", ""));
  Add(Rule(9, "AAA", ""));
  Add(Rule(1, "ZOO", ""));
  Add(Rule(5, "ARJ", "LHA"));
  Add(Rule(5, "ACE", "ZIP"));
  Browse({key::Alt('X')});
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Shown(Seen()[0], 7), (std::vector<std::string>{
                                     "  1 ZOO",
                                     "  5 ACE             ZIP",
                                     "  5 ARJ",
                                     "  5 ARJ             LHA",
                                     "  5 ARJ             ZIP",
                                     "  9 AAA",
                                     "",
                                 }));
}

TEST_F(RuleBrowseTest, EscWhileFillingLeavesAtOnce) {
  for (int i = 1; i <= 30; ++i) Add(Rule(static_cast<unsigned>(i), "WORD", ""));
  testing::RuleScreenSession typing_ahead(/*typed_ahead=*/true);
  std::swap(session_, typing_ahead);
  Browse({key::kEsc});
  ASSERT_EQ(Seen().size(), 1u);
  // Taken after the first rule was read: one rule shown, the bar two shades long.
  EXPECT_EQ(Seen()[0][2].substr(3, 74), Fit(" Reading File: \xB0\xB0", 74));
  EXPECT_EQ(Shown(Seen()[0], 2), (std::vector<std::string>{"  1 WORD", ""}));
  EXPECT_EQ(FormsShown(), 0);
}

TEST_F(RuleBrowseTest, KeysWaitingWhileFillingScrollWhatWasReadSoFar) {
  for (int i = 1; i <= 30; ++i) Add(Rule(static_cast<unsigned>(i), "WORD", ""));
  testing::RuleScreenSession typing_ahead(/*typed_ahead=*/true);
  std::swap(session_, typing_ahead);
  // Every key waiting is served before the next rule is read: Down scrolls,
  // Exit pressed while filling does nothing, Tab moves, Esc on a button
  // leaves at once.
  Browse({key::kDown, key::Alt('X'), key::kTab, key::kEsc});
  ASSERT_EQ(Seen().size(), 4u);
  EXPECT_EQ(Seen()[3][2].substr(3, 74), Fit(" Reading File: \xB0\xB0", 74));
  EXPECT_EQ(FormsShown(), 0);
}

// Esc leaves as Exit does, from the list and from every button; Enter on a
// row opens no form.
TEST_F(RuleBrowseTest, AfterFillingEscAndExitLeave) {
  Add(Rule(1, "GIF", ""));
  Add(Rule(2, "ZIP", ""));
  const std::vector<std::vector<KeyCode>> cases = {
      {key::kEnter, key::kDown, key::kEnter, key::kEsc},
      {key::kTab, key::kEsc},
      {key::kTab, key::kTab, key::kTab, key::kEsc},
      {key::kEnter, key::Alt('X')},
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys.size());
    testing::RuleScreenSession fresh;
    std::swap(session_, fresh);
    Browse(keys);
    EXPECT_EQ(FormsShown(), 0) << "Enter on a row opens no form";
    EXPECT_EQ(Seen().back()[2].substr(3, 74), std::string(74, ' ')) << "the progress line is blank";
  }
}

// Below the list: the highlighted rule's listing and directory whole, and
// its place; typing on the list finds the next rule by its first or second
// word.
TEST_F(RuleBrowseTest, DetailRowsPositionAndFindFollowTheHighlight) {
  Add(Rule(1, "GIF", "", "C:\\LISTS\\PICTURES-AND-DRAWINGS-OF-AL.LST",
           "C:\\FILES\\GRAPHICS\\PICTURES-AND-DRAWINGS\\"));
  Add(Rule(2, "ARJ", "ZIP", "ARC.LST", "C:\\ARC\\"));
  Add(Rule(3, "ZOO", "", "ZOO.LST", "C:\\ZOO\\"));
  Add(Rule(4, "ZIPPED", "", "Z.LST", "C:\\Z\\"));
  struct Step {
    std::vector<KeyCode> keys;
    std::string listing, directory, where;
  };
  const Step steps[] = {
      {{},
       "Listing:   C:\\LISTS\\PICTURES-AND-DRAWINGS-OF-AL.LST",
       "Directory: C:\\FILES\\GRAPHICS\\PICTURES-AND-DRAWINGS\\",
       "            1 of 4"},
      {{key::kDown}, "Listing:   ARC.LST", "Directory: C:\\ARC\\", "            2 of 4"},
      {{key::kEnd}, "Listing:   Z.LST", "Directory: C:\\Z\\", "            4 of 4"},
      {{key::kHome, 'z'}, "Listing:   ARC.LST", "Directory: C:\\ARC\\", "           Find: z"},
      {{'o'}, "Listing:   ZOO.LST", "Directory: C:\\ZOO\\", "          Find: zo"},
      {{'x'}, "Listing:   ZOO.LST", "Directory: C:\\ZOO\\", "          Find: zo"},
      {{key::kBackspace, key::kBackspace, 'Z', 'I', 'P', 'P'},
       "Listing:   Z.LST",
       "Directory: C:\\Z\\",
       "        Find: ZIPP"},
      {{key::kUp}, "Listing:   ZOO.LST", "Directory: C:\\ZOO\\", "            3 of 4"},
  };
  std::vector<std::size_t> at;  // the key index after each step
  std::size_t n = 0;
  for (const Step& s : steps) {
    session_.backend->Keys(s.keys);
    n += s.keys.size();
    at.push_back(n);
  }
  Browse({key::Alt('X')});
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Grid& g = Seen().at(at[i]);
    EXPECT_EQ(TrimRight(g[20].substr(3, 51)), steps[i].listing);
    EXPECT_EQ(TrimRight(g[21].substr(3, 51)), steps[i].directory);
    EXPECT_EQ(g[20].substr(59, 18), steps[i].where);
  }
}

TEST_F(RuleBrowseTest, ChangeOpensTheFormOnTheHighlightedRuleAndTheListIsReadAgain) {
  Add(Rule(1, "GIF", ""));
  Add(Rule(2, "ZIP", ""));
  Add(Rule(3, "LZH", ""));
  std::vector<KeyCode> keys = {key::kDown, key::Alt('C'), key::kEnter};
  for (int i = 0; i < 15; ++i) keys.push_back(key::kBackspace);
  for (KeyCode k : Typed("ZIPPED")) keys.push_back(k);
  keys.push_back(key::Alt('O'));
  // After the change the first row is highlighted again: Change opens GIF.
  keys.push_back(key::Alt('C'));
  keys.push_back(key::kEsc);
  keys.push_back(key::Alt('D'));  // and Delete opens it too
  keys.push_back(key::Alt('O'));
  keys.push_back(key::Alt('X'));
  Browse(keys);
  EXPECT_EQ(FormsShown(), 3);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"2|ZIPPED|||\\", "3|LZH|||"}));
  const Grid& change_form = Seen()[2];  // when Enter was taken in the form
  EXPECT_NE(change_form[11].find(Fit("ZIP", 15)), std::string::npos);
  const Grid& second = Seen()[3 + 15 + 6 + 2];  // Esc in the second form
  EXPECT_NE(second[11].find(Fit("GIF", 15)), std::string::npos);
  EXPECT_EQ(Shown(Seen().back(), 3), (std::vector<std::string>{"  2 ZIPPED", "  3 LZH", ""}));
}

TEST_F(RuleBrowseTest, RuleDeletedElsewhereSinceTheFillingOpensNoForm) {
  Add(Rule(1, "GIF", ""));
  Add(Rule(2, "ZIP", ""));
  session_.backend->Keys({key::kDown});
  session_.backend->Then(
      [&] { ASSERT_EQ(RawSql(Path(), "DELETE FROM SMART WHERE PRIORITY = 2"), ""); });
  Browse({key::Alt('C'), key::Alt('X')});
  EXPECT_EQ(FormsShown(), 0);
  EXPECT_EQ(Shown(Seen().back(), 2), (std::vector<std::string>{"  1 GIF", ""}))
      << "the list was read again";
}

TEST_F(RuleBrowseTest, ChangeAndDeleteOnAnEmptyListAreIgnored) {
  // A rule the list cannot read (a word longer than its field) leaves the
  // list empty; the file is not empty, so no form opens by itself and the
  // Insert button is selected.
  ASSERT_EQ(RawSql(Path(), "INSERT INTO SMART VALUES (1, 'AVERYLONGKEYWORDINDEED', '', '', '')"),
            "");
  Browse({key::kEnter,  // Ok on the message that the rule is not listed
          key::kEnter,  // Insert: the add form
          key::kEsc,    // leaves it
          key::Alt('C'), key::Alt('D'), key::kEnter, key::kTab, key::kTab, key::Alt('X')});
  EXPECT_EQ(FormsShown(), 1);
  EXPECT_TRUE(ShowsForm(Seen()[2]));
}

// A rule written with an SQLite tool that does not fit the record layout is
// passed over by the run, which applies the rules after it; the list shows
// those too, and tells the operator once per browse what it could not show.
TEST_F(RuleBrowseTest, RulesAfterOneThatDoesNotFitAreListedAndTheOperatorIsTold) {
  Add(Rule(1, "GIF", ""));
  ASSERT_EQ(RawSql(Path(),
                   "INSERT INTO SMART VALUES (2, 'AVERYLONGKEYWORDINDEED', '', '', '');"
                   "INSERT INTO SMART VALUES (4, 'ARJ', '', '', '');"
                   "INSERT INTO SMART VALUES (300, 'LZH', '', '', '')"),
            "");
  Add(Rule(5, "ZIP", ""));
  Browse({key::kEnter,  // Ok on the message
          key::Alt('I'), key::kEsc, key::Alt('X')});
  ASSERT_GE(Seen().size(), 4u);
  EXPECT_TRUE(testing::ShowsBox(Seen()[0]));
  const std::vector<std::string> box = testing::BoxLines(Seen()[0]);
  EXPECT_EQ(box[0], Fit("Rules not listed (mend with sqlite3): 2", 45));
  // Then the rule file's own words on the first of them, wrapped at a blank.
  const Status first = file_.Get(2);
  ASSERT_EQ(first.code(), err::kLayoutMismatch);
  std::string said(TrimRight(box[1]));
  if (!IsBlank(box[2])) said += " " + std::string(TrimRight(box[2]));
  EXPECT_EQ(said, first.text());
  EXPECT_EQ(Shown(Seen()[0], 4), (std::vector<std::string>{"  1 GIF", "  4 ARJ", "  5 ZIP", ""}));
  EXPECT_EQ(FormsShown(), 1);
  EXPECT_FALSE(testing::ShowsBox(Seen().back())) << "told once, not after every form call";
  EXPECT_EQ(Shown(Seen().back(), 4),
            (std::vector<std::string>{"  1 GIF", "  4 ARJ", "  5 ZIP", ""}));
}

TEST_F(RuleBrowseTest, EmptyFileOpensTheAddFormAtOnce) {
  // Cancelled: the browse closes with it.
  Browse({key::Alt('C')});
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_TRUE(ShowsForm(Seen()[0]));
  EXPECT_NE(Seen()[0][7].find("Record will be added"), std::string::npos);
  EXPECT_TRUE(Stored().empty());

  // Completed: the list shows the new rule, the list selected.
  std::vector<KeyCode> keys = {key::kDel};
  for (KeyCode k : Typed("3")) keys.push_back(k);
  keys.push_back(key::kEnter);
  for (KeyCode k : Typed("FIRST")) keys.push_back(k);
  keys.push_back(key::Alt('O'));
  keys.push_back(key::kEsc);  // on the list: leaves
  Browse(keys);
  EXPECT_EQ(Shown(Seen().back(), 2), (std::vector<std::string>{"  3 FIRST", ""}));
  EXPECT_EQ(Stored(), std::vector<std::string>{"3|FIRST|||\\"});
}

TEST_F(RuleBrowseTest, HeadlessThereIsNoOperatorAndTheBrowseReturns) {
  Add(Rule(1, "GIF", ""));
  auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
  Forms forms(std::move(backend));
  RunRuleBrowse(forms, file_);
  EXPECT_EQ(Stored(), std::vector<std::string>{"1|GIF|||"});
}

// The progress line as each rule was read: the bar grows from two shades to
// 58, is blank for the 58th rule, starts again, and is blanked at the end.
TEST_F(RuleBrowseTest, ProgressBarRestartsEvery58Rules) {
  for (int i = 0; i < 60; ++i) Add(Rule(static_cast<unsigned>(i), "W", ""));
  session_.backend->RecordPresents(true);
  Browse({key::Alt('X')});
  std::vector<std::string> lines;
  for (const Grid& g : session_.backend->presented()) {
    std::string line = g[2].substr(3, 74);
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  std::vector<std::string> want;
  auto bar = [](int n) { return Fit(" Reading File: " + std::string(n, '\xB0'), 74); };
  for (int rule = 1; rule <= 57; ++rule) want.push_back(bar(rule + 1));
  want.push_back(Fit(" Reading File:", 74));
  want.push_back(bar(2));
  want.push_back(bar(3));
  want.push_back(std::string(74, ' '));
  ASSERT_GE(lines.size(), want.size());
  lines.erase(lines.begin(), lines.end() - static_cast<long>(want.size()));
  EXPECT_EQ(lines, want);
}

TEST_F(RuleBrowseTest, FirstPageIsShownBeforeTheFillingEnds) {
  for (int i = 0; i < 40; ++i) Add(Rule(static_cast<unsigned>(i), "W", ""));
  session_.backend->RecordPresents(true);
  Browse({key::Alt('X')});
  // The screen presented once the 17th rule was read (the bar 18 shades).
  const std::string seventeen = Fit(" Reading File: " + std::string(18, '\xB0'), 74);
  const Grid* page = nullptr;
  for (const Grid& g : session_.backend->presented()) {
    if (g[2].substr(3, 74) == seventeen) {
      page = &g;
      break;
    }
  }
  ASSERT_NE(page, nullptr);
  const std::vector<std::string> rows = ListRows(*page);
  for (int i = 0; i < kListRows; ++i)
    EXPECT_EQ(TrimRight(rows[i]), PictureN3(static_cast<unsigned>(i)) + " W") << "row " << i + 1;
}

}  // namespace
}  // namespace dz
