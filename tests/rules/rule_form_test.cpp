// The rule form on the scripted backend over real rule files: its layout for
// each action, adding, changing and deleting, Esc against Cancel, every
// message word for word, the directory normalisation, and a second station
// in a real child process holding, changing, deleting or adding the rule
// while the form is open.

#include "rules/rule_form.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/rules/rule_screen_support.h"
#include "tests/rules/rule_test_support.h"

namespace dz {
namespace {

using testing::BoxLines;
using testing::Grid;
using testing::Rule;
using testing::SecondStation;
using testing::ShowsBox;
using testing::Typed;

// The form is 16 x 76, centred: rows 5-20, columns 3-78 of the screen.
constexpr int kTop = 5;
// Both numbers count from 1, like the rows and columns of the layout below, while a Grid is
// indexed from 0. Each conversion therefore takes one off: form row 1 is screen[4], and form
// column 1 is character 2 of that string.
constexpr int kLeft = 3;

// What the form should show, with the trailing blanks left out. ExpectedForm pads each value to
// its field width except the priority, which must come in at its full three characters, such as "
// 5".
struct FormValues {
  std::string action;
  std::string priority;  // as "n3" shows it
  std::string word_one, word_two, listing, directory;
};

// The form's 16 rows as laid out, 76 columns each.
Grid ExpectedForm(const FormValues& v) {
  Grid g(16, std::string(76, ' '));
  auto put = [&](int row, int col, const std::string& text) {
    g[row - 1].replace(static_cast<std::size_t>(col - 1), text.size(), text);
  };
  put(1, 1, "\xDB" + std::string(74, '\xDF') + "\xDB");
  for (int row = 2; row <= 15; ++row) {
    put(row, 1, "\xDB");
    put(row, 76, "\xDB");
  }
  put(16, 1, "\xDB" + std::string(74, '\xDC') + "\xDB");
  put(2, 17, "Update Smart Directory Redirection Information");
  put(4, 24, Fit(v.action, 30));
  put(7, 4, "Priority:");
  put(7, 28, v.priority);
  put(8, 4, "Word One:");
  put(8, 28, Fit(v.word_one, 15));
  put(9, 4, "Word Two:");
  put(9, 28, Fit(v.word_two, 15));
  put(10, 4, "Destination Listing:");
  put(10, 28, Fit(v.listing, 40));
  put(11, 4, "Destination Directory:");
  put(11, 28, Fit(v.directory, 40));
  put(14, 22, "  Ok  |");
  put(14, 42, "  Cancel  |");
  put(15, 4, "F1 Help  Tab Next  Shift+Tab Back  Alt+O Ok  Esc Cancel");
  return g;
}

// Cuts the form out of a whole screen, giving 16 strings that line up index by index with
// ExpectedForm.
Grid FormOn(const Grid& screen) {
  Grid g;
  for (int row = kTop; row < kTop + 16; ++row)
    g.push_back(screen[static_cast<std::size_t>(row - 1)].substr(kLeft - 1, 76));
  return g;
}

// Compares row by row rather than grid with grid, so a failure names the form row, counted from 1
// as in the layout.
void ExpectForm(const Grid& screen, const FormValues& v) {
  const Grid want = ExpectedForm(v);
  const Grid got = FormOn(screen);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "form row " << i + 1;
}

// The three text lines of a message box, brought to the 45 characters that BoxLines cuts from the
// screen. An unused line is passed as "" and compares as 45 blanks.
std::vector<std::string> Lines(std::string a, std::string b, std::string c) {
  return {Fit(a, 45), Fit(b, 45), Fit(c, 45)};
}

// Clears a text entry whose cursor stands after its value.
std::vector<KeyCode> Cleared() { return std::vector<KeyCode>(40, key::kBackspace); }

class RuleFormTest : public testing::RuleFileFixture {
 protected:
  // Runs the form for `action` (Ins, Enter, Del) with `keys`; for change and
  // delete `record` is read into the buffer first.
  void RunForm(KeyCode action, const std::vector<KeyCode>& keys, std::uint32_t record = 0) {
    // Record number 0 stands for no record, which is also what RecordNumber() gives when nothing
    // is current.
    if (record != 0) {
      ASSERT_TRUE(file_.Get(record).ok());
    } else {
      // An add must start from an empty buffer. Otherwise the rule of an earlier run or of Add()
      // would still be current when the form opens.
      file_.ClearCurrent();
    }
    // These keys go behind those already queued. A test that needs Then() between keys queues its
    // own script first and passes an empty list here.
    session_.backend->Keys(keys);
    // RunRuleForm takes no action argument; the key code set here tells it whether to add, change
    // or delete, so it must be set before the call.
    session_.forms->SetKeyCode(action);
    RunRuleForm(*session_.forms, file_);
    EXPECT_EQ(session_.backend->keys_left(), 0u) << "the form closed after exactly these keys";
  }
  // Keys that go on the script; `step` runs before the next of them is taken.
  void Then(std::function<void()> step) { session_.backend->Then(std::move(step)); }
  void Keys(const std::vector<KeyCode>& keys) { session_.backend->Keys(keys); }
  // One screen per key taken, showing what stood there when the key was taken. Counting from the
  // end is thus counting keys: Seen()[size - 2] is the screen that the last key but one answered.
  const std::vector<Grid>& Seen() const { return session_.backend->seen_at_key(); }
  // Counts the keys taken while a message box was up. It equals the number of boxes because the
  // scripts here answer each box with a single key.
  int BoxesShown() const {
    int n = 0;
    for (const Grid& g : Seen()) n += ShowsBox(g) ? 1 : 0;
    return n;
  }

  // Tests that run the form in a loop swap in a fresh session each round, so that Seen() and
  // BoxesShown() start again from nothing.
  testing::RuleScreenSession session_;
};

// Flattens the parts in order, so a script can mix single keys with typed text and runs of
// backspaces.
std::vector<KeyCode> Join(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(RuleFormTest, ShowsTheFormOfEachActionAsLaidOut) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "C:\\LISTS\\ARJ.LST", "C:\\FILES\\ARJ\\"));
  struct Case {
    KeyCode action;
    std::uint32_t record;
    FormValues shown;
  };
  // An add starts with priority 0 and blank fields. Enter and the list selection key must give the
  // same change form.
  const Case cases[] = {
      {key::kIns, 0, {"     Record will be added", "  0", "", "", "", ""}},
      {key::kEnter,
       arj,
       {"    Record will be changed", "  5", "ARJ", "zip", "C:\\LISTS\\ARJ.LST",
        "C:\\FILES\\ARJ\\"}},
      {key::kListSelect,
       arj,
       {"    Record will be changed", "  5", "ARJ", "zip", "C:\\LISTS\\ARJ.LST",
        "C:\\FILES\\ARJ\\"}},
      {key::kDel,
       arj,
       {"     Select OK to delete", "  5", "ARJ", "zip", "C:\\LISTS\\ARJ.LST", "C:\\FILES\\ARJ\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KeyName(c.action));
    testing::RuleScreenSession fresh;
    // The swap exchanges the backend pointer and the Forms that owns the backend together, so the
    // pair still matches. The used session goes when the round ends.
    std::swap(session_, fresh);
    RunForm(c.action, {key::kEsc}, c.record);
    ASSERT_EQ(Seen().size(), 1u);
    ExpectForm(Seen()[0], c.shown);
  }
  // Opening each form and leaving it with Esc, the delete form included, must not touch the stored
  // rule.
  EXPECT_EQ(Stored(), std::vector<std::string>{"5|ARJ|zip|C:\\LISTS\\ARJ.LST|C:\\FILES\\ARJ\\"});
}

TEST_F(RuleFormTest, AddStoresTheRuleAsTypedAndMakesItCurrent) {
  // Del removes the 0 shown in the priority before the 7 is typed. Each Enter then moves on one
  // field, and the one after the directory lands on Ok, where the last Enter stores the rule.
  RunForm(key::kIns, Join({{key::kDel},
                           Typed("7"),
                           {key::kEnter},
                           Typed("Arj"),
                           {key::kEnter},
                           Typed("zip"),
                           {key::kEnter},
                           Typed("C:\\LISTS\\ARJ.LST"),
                           {key::kEnter},
                           Typed("c:\\files\\arj"),
                           {key::kEnter},
                           {key::kEnter}}));  // the cursor is on Ok now
  // The words keep the case they were typed in, while the directory is stored in upper case with a
  // closing backslash.
  EXPECT_EQ(Stored(), std::vector<std::string>{"7|Arj|zip|C:\\LISTS\\ARJ.LST|C:\\FILES\\ARJ\\"});
  ASSERT_NE(file_.RecordNumber(), 0u);
  EXPECT_EQ(file_.Position(), "1");
  EXPECT_EQ(BoxesShown(), 0);
}

TEST_F(RuleFormTest, ChangeRewritesTheRuleAndDeleteRemovesIt) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
  // The second rule shows that the change leaves its neighbour alone, and then serves as the rule
  // to delete.
  const std::uint32_t gif = Add(Rule(9, "GIF", "", "GIF.LST", "C:\\GIF\\"));
  // Word two, then the listing, changed; Alt+O from the middle of the form.
  RunForm(key::kEnter,
          Join({{key::kEnter, key::kEnter},
                Cleared(),
                Typed("lha"),
                {key::kEnter},
                Cleared(),
                Typed("LHA.LST"),
                {key::Alt('O')}}),
          arj);
  EXPECT_EQ(Stored(),
            (std::vector<std::string>{"5|ARJ|lha|LHA.LST|C:\\ARJ\\", "9|GIF||GIF.LST|C:\\GIF\\"}));

  // Only Ok and Cancel can be reached on a delete form: Tab goes from Ok to
  // Cancel and back, and typing changes nothing.
  RunForm(key::kDel, Join({Typed("x"), {key::kTab, key::kTab}, Typed("y"), {key::kEnter}}), gif);
  EXPECT_EQ(Stored(), std::vector<std::string>{"5|ARJ|lha|LHA.LST|C:\\ARJ\\"});
  EXPECT_EQ(BoxesShown(), 0);
}

TEST_F(RuleFormTest, EscReadsTheStoredRuleBackCancelKeepsTheEdits) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
  // Forty backspaces are more than the 15 characters of a word need. The surplus must stay within
  // the field: the priority before it keeps its 5.
  const auto edit = Join({{key::kEnter}, Cleared(), Typed("EDITED")});

  RunForm(key::kEnter, Join({edit, {key::kEsc}}), arj);
  EXPECT_EQ(file_.record().word_one, Fit("ARJ", 15)) << "Esc read the stored rule back";
  EXPECT_EQ(file_.RecordNumber(), arj);

  // RunForm reads the rule from the file again, so this run does not start from the edits of the
  // one before.
  RunForm(key::kEnter, Join({edit, {key::Alt('C')}}), arj);
  // The edits live on in the record buffer alone. The check of the stored rules at the end shows
  // that they never reached the file.
  EXPECT_EQ(file_.record().word_one, Fit("EDITED", 15)) << "Cancel read nothing back";

  // Esc on an add form leaves no record current: nothing was added.
  RunForm(key::kIns, Join({Typed("1"), {key::kEnter}, Typed("NEW"), {key::kEsc}}));
  EXPECT_EQ(file_.RecordNumber(), 0u);
  EXPECT_EQ(Stored(), std::vector<std::string>{"5|ARJ|zip|ARJ.LST|C:\\ARJ\\"});
}

TEST_F(RuleFormTest, DuplicateKeyNamesTheKeyFieldsAndEditingResumesAtTheTop) {
  Add(Rule(5, "ARJ", "ZIP", "ARJ.LST", "C:\\ARJ\\"));
  // The key is typed as "arj" and "zip " against the stored "ARJ" and "ZIP": neither case nor a
  // trailing blank makes a key different.
  RunForm(key::kIns, Join({{key::kDel},
                           Typed("5"),
                           {key::kEnter},
                           Typed("arj"),
                           {key::kEnter},
                           Typed("zip "),
                           {key::kEnter},
                           Typed("OTHER.LST"),
                           {key::Alt('O')},
                           {key::kEnter},  // Ok of the message box
                           {key::kDel},    // the cursor is on the priority again
                           Typed("6"),
                           {key::Alt('O')}}));
  ASSERT_EQ(BoxesShown(), 1);
  // The script ends with Enter, Del, 6 and Alt+O, so the fourth screen from the end is the one on
  // which Enter answered the box, and the third from the end is the form after it.
  const Grid& box = Seen()[Seen().size() - 4];
  EXPECT_EQ(BoxLines(box),
            Lines("This record creates a duplicate key entry",
                  "The unique key field(s) are listed below: ", "[Priority, Word One, Word Two]"));
  // The typed values survive the refusal. The directory already shows a backslash although the
  // cursor never reached it, so Ok normalises that field too.
  ExpectForm(Seen()[Seen().size() - 3],
             {"     Record will be added", "  5", "arj", "zip", "OTHER.LST", "\\"});
  EXPECT_EQ(Stored(),
            (std::vector<std::string>{"5|ARJ|ZIP|ARJ.LST|C:\\ARJ\\", "6|arj|zip|OTHER.LST|\\"}));
}

TEST(DestinationDirectory, IsNormalisedWhenTheFieldIsLeft) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  // Leading blanks go first, then the first character decides: a path starting with "/" keeps its
  // case and is closed with "/", while others are put in upper case and closed with a backslash. A
  // separator of either kind at the end is kept. The field holds 40 characters, so 39 letters
  // still get their separator and 40 do not.
  const Case cases[] = {
      {"c:\\files", "C:\\FILES\\"},
      {"C:\\FILES\\", "C:\\FILES\\"},
      {"   c:\\files\\", "C:\\FILES\\"},
      {"  d:\\up load", "D:\\UP LOAD\\"},
      {"", "\\"},
      {"\\", "\\"},
      {"files", "FILES\\"},
      {"c:/files/", "C:/FILES/"},  // already ends with a separator
      {"/srv/bbs/fonts", "/srv/bbs/fonts/"},
      {"/srv/bbs/Fonts/", "/srv/bbs/Fonts/"},
      {"  /srv/bbs", "/srv/bbs/"},
      {"/", "/"},
      {std::string(39, 'a'), std::string(39, 'A') + "\\"},
      {std::string(40, 'a'), std::string(40, 'A')},  // no room for the backslash
      {"/" + std::string(39, 'a'), "/" + std::string(39, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseDestinationDirectory(Fit(c.typed, 40)), Fit(c.stored, 40))
        << "typed \"" << c.typed << "\"";
  }
}

TEST_F(RuleFormTest, DirectoryFieldShowsItsNormalisedValueOnceLeft) {
  RunForm(key::kIns, Join({{key::kEnter, key::kEnter, key::kEnter, key::kEnter},
                           Typed("c:\\files"),
                           {key::kTab, key::kEsc}}));
  // Seen when Esc was taken: the field left shows the new value.
  const Grid& after = Seen().back();
  EXPECT_EQ(after[kTop + 11 - 2].substr(kLeft + 28 - 2, 40), Fit("C:\\FILES\\", 40));
}

TEST_F(RuleFormTest, PriorityPastTheByteIsRefusedNotWrapped) {
  // The priority is kept in one byte, where 300 would wrap to 44 and 256 to 0, both of which look
  // valid. 255 is the highest value that must pass.
  RunForm(key::kIns, Join({{key::kDel},
                           Typed("300"),
                           {key::kEnter},  // the field is left: refused
                           {key::kEnter},  // Ok of the box
                           {key::kDel},
                           Typed("256"),
                           {key::Alt('O')},  // Ok refuses it as well
                           {key::kEnter},
                           {key::kDel},
                           Typed("255"),
                           {key::kEnter},
                           Typed("TOP"),
                           {key::Alt('O')}}));
  // One box comes from leaving the field with 300, the other from pressing Ok with 256 still in
  // it.
  ASSERT_EQ(BoxesShown(), 2);
  for (const Grid& g : Seen()) {
    if (ShowsBox(g)) {
      EXPECT_EQ(BoxLines(g), Lines("The priority must be a number from 0 to 255.", "", ""));
    }
  }
  // Word two and the listing may stay blank, and a blank directory is stored as a single
  // backslash.
  EXPECT_EQ(Stored(), std::vector<std::string>{"255|TOP|||\\"});
}

// Another station holds the whole file: the form says it waits (Esc stops
// the wait), then that the file is locked; the values typed stay on the
// form and Ok, once the station has let go, stores them.
TEST_F(RuleFormTest, LockedFileKeepsTheEditAndOkTriesAgain) {
  struct Case {
    const char* name;
    int busy_ms;
    bool esc;  // stops the wait; without it the wait runs out
  };
  const Case cases[] = {{"the wait runs out", 50, false}, {"Esc stops the wait", 120000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Typed ahead, Esc is waiting while the file is; otherwise no key is.
    testing::RuleScreenSession session(/*typed_ahead=*/c.esc);
    session.backend->RecordPresents(true);
    file_.Close();
    file_.SetBusyTimeout(c.busy_ms);
    ASSERT_TRUE(file_.Open(RuleFile::kShared).ok());
    auto writer = std::make_unique<SecondStation>(testing::TakeWriteLock(Path()));
    ASSERT_EQ(writer->answer(), 'y');
    file_.ClearCurrent();
    session.backend->Keys(Join({{key::kDel}, Typed("12"), {key::kEnter}, Typed("ARJ")}));
    session.backend->Keys({key::Alt('O')});
    if (c.esc) session.backend->Keys({key::kEsc});
    session.backend->Then([&] { writer.reset(); });  // the station lets go
    session.backend->Keys({key::kEnter});            // Ok of the box
    session.backend->Keys({key::Alt('O')});          // tries again
    session.forms->SetKeyCode(key::kIns);
    RunRuleForm(*session.forms, file_);
    EXPECT_EQ(session.backend->keys_left(), 0u);

    int waiting = 0;
    for (const Grid& g : session.backend->presented()) {
      std::string all;
      for (const auto& row : g) all += row;
      if (all.find("Waiting for the rule file: another station holds it.") != std::string::npos &&
          all.find("Esc stops waiting.") != std::string::npos)
        ++waiting;
    }
    EXPECT_GT(waiting, 0) << "the wait was shown";
    const std::vector<Grid>& seen = session.backend->seen_at_key();
    int boxes = 0;
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      if (!ShowsBox(seen[i])) continue;
      ++boxes;
      EXPECT_EQ(BoxLines(seen[i]),
                Lines("The rule file is locked by another station;",
                      "nothing was written. Ok tries again,", "Cancel gives up."));
      // After the box: the values typed, still on the form.
      ExpectForm(seen[i + 1], {"     Record will be added", " 12", "ARJ", "", "", "\\"});
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Stored(), std::vector<std::string>{"12|ARJ|||\\"});
    ASSERT_TRUE(testing::RawSql(Path(), "DELETE FROM SMART").empty());
  }
}

// The second station's work, run in a real child process with its own rule
// file: the answer is 'y' when it worked.
char OtherStation(const std::string& path, const std::function<Status(RuleFile&)>& work) {
  RuleFile theirs(path, "SMARTDIR");
  // A failed open answers 'o' and failed work 'n', so a failing test shows which of the two went
  // wrong. The local rule file goes when this function returns, so a hold taken by the work does
  // not outlast it.
  if (!theirs.Open(RuleFile::kShared).ok()) return 'o';
  return work(theirs).ok() ? 'y' : 'n';
}

TEST_F(RuleFormTest, RecordHeldByAnotherStationIsRetriedWithOk) {
  for (KeyCode action : {key::kEnter, key::kDel}) {
    SCOPED_TRACE(KeyName(action));
    testing::RuleScreenSession fresh;
    std::swap(session_, fresh);
    const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
    const std::string path = Path();
    // Declared outside the step that ends it, so the child can be released in the middle of the
    // script. If the form never gets that far, the destructor releases it at the end of the round.
    std::optional<SecondStation> holder;
    holder.emplace([&] {
      // Kept for the child's life, so that its hold stays.
      auto* theirs = new RuleFile(path, "SMARTDIR");
      if (!theirs->Open(RuleFile::kShared).ok()) return 'o';
      theirs->Hold();
      return theirs->Get(arj).ok() ? 'y' : 'n';
    });
    // The answer arrives after the child's Get, so from here on the record is known to be held.
    ASSERT_EQ(holder->answer(), 'y');
    const bool change = action == key::kEnter;
    // A delete form takes no typing, so its script consists of the buttons alone.
    if (change) Keys(Join({{key::kEnter}, Cleared(), Typed("MINE")}));
    Keys({key::Alt('O'), key::kEnter});  // Ok, then Ok of the box
    // The step is tied to the number of keys queued so far. For the delete that is two, so it runs
    // after Alt+O and Enter have been taken and just before the second Alt+O.
    Then([&] { holder->Finish(); });     // the other station lets go
    Keys({key::Alt('O')});
    RunForm(action, {}, arj);
    ASSERT_EQ(BoxesShown(), 1);
    const Grid& box = Seen()[Seen().size() - 2];
    EXPECT_EQ(BoxLines(box), Lines("The Record is locked by another workstation ",
                                   "when you return to the entry FORM choose OK ",
                                   "to try the update again, or CANCEL to abort "));
    EXPECT_EQ(Stored(), change ? std::vector<std::string>{"5|MINE|zip|ARJ.LST|C:\\ARJ\\"}
                               : std::vector<std::string>{});
    // No hold of ours outlives the form.
    EXPECT_EQ(SecondStation([&] {
                // Another station must now be able to hold and read the rule itself. After the
                // delete there is no record left to try, and the empty file counts as success.
                return OtherStation(path, [&](RuleFile& f) {
                  if (f.Records() == 0) return Status::Ok();
                  f.Hold();
                  return f.Get(arj);
                });
              }).answer(),
              'y');
    // Empties the file for the next round, whose delete expects to leave no rule at all.
    ASSERT_EQ(testing::RawSql(Path(), "DELETE FROM SMART"), "");
  }
}

TEST_F(RuleFormTest, RuleChangedByAnotherStationIsShownAndASecondOkWrites) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
  const std::string path = Path();
  // Registered before any key is queued, so it runs when the form waits for its first key: after
  // RunForm has read the rule and before Ok compares it. The temporary station has ended by the
  // time the step returns.
  Then([&] {
    EXPECT_EQ(SecondStation([&] {
                return OtherStation(path, [&](RuleFile& f) {
                  f.Hold();
                  if (Status s = f.Get(arj); !s.ok()) return s;
                  f.record().dest_listing = Fit("THEIRS.LST", 40);
                  return f.Put();
                });
              }).answer(),
              'y');
  });
  // The first Ok meets the changed rule and writes nothing. From Ok, three Shift+Tabs go back over
  // the directory and the listing to word two, which is then typed anew.
  Keys(Join({{key::kEnter, key::kEnter},
             Cleared(),
             Typed("first"),
             {key::Alt('O')},
             {key::kEnter},  // Ok of the box: the cursor is back on Ok
             {key::kShiftTab, key::kShiftTab, key::kShiftTab},
             Cleared(),
             Typed("second"),
             {key::Alt('O')}}));
  RunForm(key::kEnter, {}, arj);
  ASSERT_EQ(BoxesShown(), 1);
  // The assertion above guarantees that one screen shows a box, so this search ends.
  std::size_t box = 0;
  while (!ShowsBox(Seen()[box])) ++box;
  EXPECT_EQ(BoxLines(Seen()[box]), Lines("The Record was changed by another station ",
                                         "your screen now reflects the changed data ",
                                         "OK button to continue, or CANCEL to abort "));
  // The other station's listing has come in and word two is back to "zip": the edit "first" was
  // dropped along with the old data.
  ExpectForm(Seen()[box + 1],
             {"    Record will be changed", "  5", "ARJ", "zip", "THEIRS.LST", "C:\\ARJ\\"});
  // The second Ok writes the new word two and keeps the listing of the other station.
  EXPECT_EQ(Stored(), std::vector<std::string>{"5|ARJ|second|THEIRS.LST|C:\\ARJ\\"});
}

TEST_F(RuleFormTest, RuleDeletedByAnotherStationClosesTheDeleteFormSilently) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
  // A neighbour that must survive, in case the delete fell on whichever rule is current once the
  // wanted one is gone.
  Add(Rule(6, "GIF", "", "GIF.LST", "C:\\GIF\\"));
  const std::string path = Path();
  Then([&] {
    EXPECT_EQ(SecondStation([&] {
                return OtherStation(path, [&](RuleFile& f) {
                  if (Status s = f.Get(arj); !s.ok()) return s;
                  return f.Delete();
                });
              }).answer(),
              'y');
  });
  RunForm(key::kDel, {key::Alt('O')}, arj);
  EXPECT_EQ(BoxesShown(), 0);
  EXPECT_EQ(Seen().size(), 1u) << "no box waited for a key";
  EXPECT_EQ(Stored(), std::vector<std::string>{"6|GIF||GIF.LST|C:\\GIF\\"}) << "nothing else went";
}

// SQLite gives a freed record number to the next rule added: the rule that
// now has the number is not the one the delete form showed, and stays.
TEST_F(RuleFormTest, RuleReplacedUnderItsNumberByAnotherStationIsNotDeleted) {
  Add(Rule(1, "ONE", "", "ONE.LST", "C:\\ONE\\"));
  const std::uint32_t two = Add(Rule(2, "TWO", "", "TWO.LST", "C:\\TWO\\"));
  const std::string path = Path();
  Then([&] {
    EXPECT_EQ(SecondStation([&] {
                return OtherStation(path, [&](RuleFile& f) {
                  if (Status s = f.Get(two); !s.ok()) return s;
                  if (Status s = f.Delete(); !s.ok()) return s;
                  f.record() = Rule(3, "THREE", "", "THREE.LST", "C:\\THREE\\");
                  if (Status s = f.Add(); !s.ok()) return s;
                  return f.RecordNumber() == two ? Status::Ok() : Status::Error(1, "other number");
                });
              }).answer(),
              'y')
        << "the new rule took the freed number";
  });
  RunForm(key::kDel, {key::Alt('O')}, two);
  EXPECT_EQ(BoxesShown(), 0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1|ONE||ONE.LST|C:\\ONE\\",
                                                "3|THREE||THREE.LST|C:\\THREE\\"}));
}

TEST_F(RuleFormTest, SameKeyAddedByAnotherStationMeanwhileIsADuplicate) {
  const std::string path = Path();
  // The other station adds its rule before the first key is taken, so the form opened while the
  // key was still free and the clash shows up at Ok.
  Then([&] {
    EXPECT_EQ(SecondStation([&] {
                return OtherStation(path, [](RuleFile& f) {
                  f.record() = Rule(5, "ARJ", "ZIP", "THEIRS.LST", "C:\\T\\");
                  return f.Add();
                });
              }).answer(),
              'y');
  });
  RunForm(key::kIns, Join({{key::kDel},
                           Typed("5"),
                           {key::kEnter},
                           Typed("arj"),
                           {key::kEnter},
                           Typed("zip"),
                           {key::Alt('O')},
                           {key::kEnter},
                           {key::Alt('C')}}));
  ASSERT_EQ(BoxesShown(), 1);
  // Two keys from the end is the Enter that answers the box; Alt+C then leaves the form without
  // adding.
  EXPECT_EQ(BoxLines(Seen()[Seen().size() - 2]),
            Lines("This record creates a duplicate key entry",
                  "The unique key field(s) are listed below: ", "[Priority, Word One, Word Two]"));
  EXPECT_EQ(Stored(), std::vector<std::string>{"5|ARJ|ZIP|THEIRS.LST|C:\\T\\"});
}

TEST_F(RuleFormTest, LeavingAfterTheChangedMessageLeavesTheRuleFreeForOthers) {
  const std::uint32_t arj = Add(Rule(5, "ARJ", "zip", "ARJ.LST", "C:\\ARJ\\"));
  const std::string path = Path();
  // Changes the listing as another station would, taking a hold first. It answers 'y' if the hold,
  // the read and the write went through, which makes it the probe for a hold left behind as well.
  auto change_theirs = [&](std::string_view listing) {
    return SecondStation([&] {
             return OtherStation(path, [&](RuleFile& f) {
               f.Hold();
               if (Status s = f.Get(arj); !s.ok()) return s;
               f.record().dest_listing = Fit(listing, 40);
               return f.Put();
             });
           })
        .answer();
  };
  for (KeyCode leave : {key::Alt('C'), key::kEsc}) {
    SCOPED_TRACE(KeyName(leave));
    testing::RuleScreenSession fresh;
    std::swap(session_, fresh);
    // Set after the swap, so that it belongs to this round's backend. The first round ends with
    // LATER.LST stored, so THEIRS.LST is a real change in the second round too.
    Then([&] { EXPECT_EQ(change_theirs("THEIRS.LST"), 'y'); });
    // The changed message leaves the rule held by this station until the
    // next Ok; Cancel or Esc must not keep it from the others.
    Keys({key::Alt('O'), key::kEnter, key::kShiftTab, leave});
    RunForm(key::kEnter, {}, arj);
    EXPECT_EQ(BoxesShown(), 1);
    // This would fail if the form had closed with the rule still held.
    EXPECT_EQ(change_theirs("LATER.LST"), 'y');
  }
}

}  // namespace
}  // namespace dz
