// Logic tests of forms through the scripted backend: accept passes, field
// kinds, windows, alert keys and the service's own dialogs.

#include "services/forms/form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/program_exit.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

class FormTest : public ::testing::Test {
 protected:
  FormTest() {
    auto backend = std::make_unique<ScriptedBackend>();
    script_ = backend.get();
    forms_ = std::make_unique<Forms>(std::move(backend));
  }

  std::vector<std::string> Rows() const { return forms_->screen().Rows(); }
  std::string At(int row, int col, std::size_t n) const {
    return forms_->screen().RowText(row).substr(static_cast<std::size_t>(col - 1), n);
  }

  ScriptedBackend* script_;
  std::unique_ptr<Forms> forms_;
};

std::string Show(const AcceptResult& r) { return std::to_string(r.field) + "/" + KeyName(r.key); }

// Two entries and a button; every case runs accept passes until its keys are
// used up and compares what each pass reported.
TEST_F(FormTest, AcceptPassesReportFieldAndKey) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"Enter moves on, Esc walks back, Esc on field 1 reports it",
       {key::kEnter, key::kEsc, key::kEsc},
       {"1/Enter", "2/Esc", "1/Esc"}},
      {"Esc on field 1 at once", {key::kEsc}, {"1/Esc"}},
      {"Tab and Shift+Tab; Shift+Tab on a button only moves",
       {key::kTab, key::kTab, key::kShiftTab, key::kEnter},
       {"1/Tab", "2/Tab", "2/Enter"}},
      {"Esc on a later button only moves back",
       {key::kTab, key::kTab, key::kEsc, key::kEsc},
       {"1/Tab", "2/Tab", "2/Esc"}},
      {"Enter presses the button",
       {key::kTab, key::kTab, key::kEnter},
       {"1/Tab", "2/Tab", "3/Enter"}},
      {"Alt+hot letter presses the button from an entry", {key::Alt('O')}, {"3/Enter"}},
      {"Tab wraps from the button to field 1",
       {key::kTab, key::kTab, key::kTab, key::kEnter},
       {"1/Tab", "2/Tab", "1/Enter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend& script = *backend;
    Forms forms(std::move(backend));
    std::string a = std::string(10, ' ');
    std::string b = std::string(10, ' ');
    Form form(forms, Rect::Centred(8, 40));
    form.Entry(2, 3, "s10", a);
    form.Entry(3, 3, "s10", b);
    form.Button(5, 3, " &Ok |");
    form.Open();
    for (KeyCode k : c.keys) script.Push(k);
    std::vector<std::string> reports;
    while (script.keys_left() > 0) reports.push_back(Show(form.Accept()));
    EXPECT_EQ(reports, c.reports);
  }
}

TEST_F(FormTest, AlertKeyReportsTheFieldWithTheCursorAndKeepsIt) {
  std::string a(10, ' '), b(10, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(2, 3, "s10", a);
  form.Entry(3, 3, "s10", b);
  form.Button(5, 3, " &Ok |");
  form.Open();
  forms_->AddAlert(key::kF5);
  script_->Push(key::kEnter);
  script_->Type("xy");
  script_->Push(key::kF5);
  EXPECT_EQ(Show(form.Accept()), "1/Enter");
  EXPECT_EQ(Show(form.Accept()), "2/F5");
  EXPECT_EQ(forms_->key_code(), key::kF5);
  EXPECT_EQ(form.NextField(), 2);
  // What was typed is in the variable before the program acts on the key.
  EXPECT_EQ(b, "xy        ");
  forms_->ClearAlerts();
  script_->Push(key::kF5);
  script_->Push(key::kEnter);
  EXPECT_EQ(Show(form.Accept()), "2/Enter") << "F5 is no alert key any more";
}

TEST_F(FormTest, EntriesKeepTheirPicturesAndStoreMode) {
  std::string padded = "abc       ";
  std::string trimmed = "C:\\X";
  std::uint8_t priority = 7;
  int count = 0;
  Form form(*forms_, Rect::Full());
  form.Entry(2, 2, "s10", padded);
  form.Entry(3, 2, "s6", trimmed, TextStore::kTrimmed);
  form.Entry(4, 2, "n3", priority);
  form.Entry(5, 2, "n5", count);
  form.Open();
  EXPECT_EQ(At(2, 2, 10), "abc       ");
  EXPECT_EQ(At(4, 2, 3), "  7");

  script_->Push(key::kHome);
  script_->Type("X");
  script_->Push(key::kEnd);
  script_->Push(key::kBackspace);
  script_->Type("0123456789");  // only up to the width
  script_->Push(key::kEnter);
  form.Accept();
  EXPECT_EQ(padded, "Xab0123456");

  script_->Type("\\DIR");
  script_->Push(key::kEnter);
  form.Accept();
  EXPECT_EQ(trimmed, "C:\\X\\D") << "cut to the picture, no padding";

  script_->Type("9a9");  // the number is selected: typing replaces it; letters are refused
  script_->Push(key::kEnter);
  form.Accept();
  EXPECT_EQ(priority, 99);
  EXPECT_EQ(At(4, 2, 3), " 99");

  script_->Type("-42");
  script_->Push(key::kTab);
  form.Accept();
  EXPECT_EQ(count, -42);
  EXPECT_EQ(At(5, 2, 5), "  -42");
}

// The number typed is the number stored: a number field is selected whole
// when the cursor comes to it, so typing replaces it; Home, End, Left and
// Right end the selection and move; a value out of range is never changed
// to fit: a box gives the range and the field keeps the cursor.
TEST_F(FormTest, NumberFieldsStoreExactlyWhatWasTyped) {
  struct Case {
    const char* name;
    std::uint8_t start;
    std::vector<KeyCode> keys;  // before the Enter that leaves the field
    int stored;
    std::string shown;
  };
  const Case cases[] = {
      {"typing replaces the 0 shown", 0, {'1', '0', '0'}, 100, "100"},
      {"typing replaces a change's value", 2, {'5'}, 5, "  5"},
      {"Home, then a digit in front", 7, {key::kHome, '1'}, 17, " 17"},
      {"End, then a digit after", 7, {key::kEnd, '5'}, 75, " 75"},
      {"Left moves into the number", 25, {key::kLeft, '3'}, 235, "235"},
      {"Right ends the selection at the end", 1, {key::kRight, '2'}, 12, " 12"},
      {"Backspace clears the selection", 42, {key::kBackspace, '9'}, 9, "  9"},
      {"Backspace after End takes a digit", 42, {key::kEnd, key::kBackspace}, 4, "  4"},
      {"Home, Del takes the first digit", 42, {key::kHome, key::kDel}, 2, "  2"},
      {"no fourth digit", 0, {'1', '2', '3', '4'}, 123, "123"},
      {"nothing typed keeps the value", 8, {}, 8, "  8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t priority = c.start;
    std::string after(3, ' ');
    Form form(*forms_, Rect::Full());
    form.Entry(4, 2, "n3", priority);
    form.Entry(5, 2, "s3", after);
    form.Open();
    for (KeyCode k : c.keys) script_->Push(k);
    script_->Push(key::kEnter);
    EXPECT_EQ(Show(form.Accept()), "1/Enter");
    EXPECT_EQ(priority, c.stored);
    EXPECT_EQ(At(4, 2, 3), c.shown);
    EXPECT_EQ(script_->keys_left(), 0u);
  }
}

TEST_F(FormTest, ANumberOutOfRangeIsRefusedWithABoxNeverChanged) {
  std::uint8_t priority = 7;
  std::string after(3, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(4, 2, "n3", priority);
  form.Entry(5, 2, "s3", after);
  form.Open();
  script_->Type("300");
  script_->Push(key::kEnter);  // refused: the box
  script_->Push(key::kEnter);  // its Ok
  script_->Type("30");         // the field is selected again: typing replaces
  script_->Push(key::kEnter);
  EXPECT_EQ(Show(form.Accept()), "1/Enter");
  EXPECT_EQ(priority, 30);
  const std::vector<std::string>& box = script_->seen_at_key().at(4);
  std::string all;
  for (const auto& row : box) all += row + "\n";
  EXPECT_NE(all.find("The number must be from 0 to 255."), std::string::npos) << all;
  EXPECT_EQ(script_->keys_left(), 0u);

  // Nor does an alert key take it past the field.
  forms_->AddAlert(key::kF5);
  form.Select(1);
  script_->Type("999");
  script_->Push(key::kF5);     // refused
  script_->Push(key::kEnter);  // the box's Ok
  script_->Type("12");
  script_->Push(key::kF5);
  EXPECT_EQ(Show(form.Accept()), "1/F5");
  EXPECT_EQ(priority, 12) << "999 was never stored, nor cut to fit";
}

TEST_F(FormTest, RadioStoresTheChosenLabelCut) {
  std::string smart = "Y";
  Form form(*forms_, Rect::Full());
  int radio = form.Radio(19, smart, 1, {{"Yes", 30}, {"No", 40}});
  form.Button(22, 24, " &Ok |");
  form.Open();
  EXPECT_EQ(At(19, 30, 3), "Yes");
  EXPECT_EQ(At(19, 40, 2), "No");
  EXPECT_EQ(At(19, 29, 1), "\x07") << "the mark is before the chosen label";

  script_->Push(key::kRight);
  script_->Push(key::kEnter);
  EXPECT_EQ(Show(form.Accept()), std::to_string(radio) + "/Enter");
  EXPECT_EQ(smart, "N");
  EXPECT_TRUE(form.Changed());

  script_->Click(19, 31);  // on "Yes"
  script_->Push(key::kTab);
  form.Select(radio);
  form.Accept();
  EXPECT_EQ(smart, "Y");

  script_->Type("n");
  script_->Push(key::kEnter);
  form.Select(radio);
  form.Accept();
  EXPECT_EQ(smart, "N");
}

TEST_F(FormTest, ListMovesItsHighlightAndReportsSelection) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 30; ++i) rows.push_back("row " + std::to_string(i));
  Form form(*forms_, Rect::Full());
  int list = form.List(4, 4, 5, 20, rows);
  int ok = form.Button(12, 4, " &Ok |");
  form.Open();
  EXPECT_EQ(form.ListCount(list), 30);
  EXPECT_EQ(form.ListRow(list), 1);

  script_->Push(key::kDown);
  script_->Push(key::kDown);
  script_->Push(key::kDown);
  script_->Push(key::kEnter);
  EXPECT_EQ(Show(form.Accept()), "1/Enter");
  EXPECT_EQ(form.ListRow(list), 4);
  EXPECT_EQ(form.NextField(), list) << "Enter on a list keeps the cursor there";

  script_->Push(key::kEnd);
  script_->Push(key::kTab);
  EXPECT_EQ(Show(form.Accept()), "1/Tab");
  EXPECT_EQ(form.ListRow(list), 30);
  EXPECT_EQ(At(8, 4, 6), "row 30") << "the last row scrolled into view";
  EXPECT_EQ(form.NextField(), ok);

  form.Select(list, 2);
  EXPECT_EQ(form.ListRow(list), 2);
  EXPECT_EQ(At(4, 4, 6), "row 2 ") << "scrolled back up to the highlight";
  script_->DoubleClick(4 + 3, 6);  // the fourth row shown
  AcceptResult r = form.Accept();
  EXPECT_EQ(r.key, key::kListSelect);
  EXPECT_EQ(form.ListRow(list), 5);
}

TEST_F(FormTest, DisplayOnlyAndDisabledFieldsAreSkipped) {
  std::string message = "Record will be added";
  std::string a(5, ' '), b(5, ' ');
  Form form(*forms_, Rect::Full());
  int shown = form.Display(2, 2, "s30", message);
  int first = form.Entry(3, 2, "s5", a);
  int second = form.Entry(4, 2, "s5", b);
  int cancel = form.Button(6, 2, " &Cancel |");
  form.Open();
  EXPECT_EQ(At(2, 2, 20), message);
  form.Disable(first, second);
  script_->Push(key::kEsc);
  AcceptResult r = form.Accept();
  EXPECT_EQ(r.field, cancel) << "the first field that can take the cursor";
  EXPECT_EQ(r.key, key::kEsc);
  form.Enable(0, 0);
  form.Select(shown);
  script_->Push(key::kEnter);
  EXPECT_EQ(form.Accept().field, first);
}

TEST_F(FormTest, CompleteStoresTheValueBeingTyped) {
  std::string a(5, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(3, 2, "s5", a);
  int ok = form.Button(6, 2, " &Ok |");
  form.Open();
  forms_->AddAlert(key::kF5);
  script_->Type("ab");
  script_->Push(key::kF5);
  form.Accept();
  form.Complete();
  EXPECT_TRUE(form.Completed());
  EXPECT_EQ(a, "ab   ");
  form.Select(ok);
  EXPECT_FALSE(form.Completed()) << "selecting a field starts editing again";
}

TEST_F(FormTest, NestedFormRestoresTheOuterScreenAndItResumes) {
  std::string a(10, ' '), b(10, ' ');
  Form outer(*forms_, Rect::Full());
  outer.Text(1, 5, "OUTER SCREEN");
  outer.Entry(3, 3, "s10", a);
  outer.Entry(4, 3, "s10", b);
  outer.Open();
  script_->Push(key::kEnter);
  outer.Accept();
  forms_->Refresh();
  const std::vector<std::string> before = Rows();
  {
    Form inner(*forms_, Rect::Centred(9, 53), Frame::kBlock);
    inner.Text(3, 5, "INNER");
    inner.Button(7, 24, "  &Ok  |");
    inner.Open();
    // The centred 9x53 box: rows 9 to 17, columns 14 to 66.
    EXPECT_EQ(At(9, 14, 3), "\xDB\xDF\xDF");
    EXPECT_EQ(At(17, 64, 3), "\xDC\xDC\xDB");
    EXPECT_EQ(At(13, 14, 1), "\xDB");
    EXPECT_EQ(At(11, 18, 5), "INNER");
    EXPECT_EQ(At(15, 37, 6), "  Ok  ");
    script_->Push(key::kEnter);
    EXPECT_EQ(inner.Accept().field, 1);
  }
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(script_->rows(), before) << "what the operator sees is restored too";
  script_->Type("z");
  script_->Push(key::kEnter);
  EXPECT_EQ(outer.Accept().field, 2) << "the outer pass resumes on its field";
  EXPECT_EQ(b, "z         ");
}

TEST_F(FormTest, WindowsSaveAndRestoreWhatLiesUnder) {
  forms_->SetColour(MakeAttr(7, 0));
  forms_->Write(5, 10, "under the window");
  const std::vector<std::string> before = Rows();
  {
    Window w(*forms_, Rect::At(4, 8, 5, 30), Frame::kBlock);
    w.Write(2, 3, "a window text that is far too long for it");
    EXPECT_EQ(At(5, 10, 28), "a window text that is far to");
    EXPECT_EQ(At(5, 38, 1), " ") << "clipped inside the frame's columns";
    {
      Window inner(*forms_, Rect::At(5, 9, 2, 5));
      EXPECT_EQ(At(5, 9, 5), "     ");
    }
    EXPECT_EQ(At(5, 10, 8), "a window");
  }
  EXPECT_EQ(Rows(), before);
}

TEST_F(FormTest, ButtonsShowTheirLabelWithoutTheAmpersandAndClickPresses) {
  Form form(*forms_, Rect::Full());
  std::string a(5, ' ');
  form.Entry(2, 2, "s5", a);
  form.Button(22, 24, " &Ok |");
  int cancel = form.Button(22, 48, " &Cancel |");
  form.Open();
  EXPECT_EQ(At(22, 24, 5), " Ok |");
  EXPECT_EQ(At(22, 48, 9), " Cancel |");
  script_->Click(22, 50);
  EXPECT_EQ(Show(form.Accept()), std::to_string(cancel) + "/Enter");
  script_->Type("c");  // on a button a plain letter is a hot letter
  EXPECT_EQ(form.Accept().field, cancel);
}

TEST_F(FormTest, PromptHotLetterMovesToItsField) {
  std::string mask(5, ' '), other(5, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(2, 14, "s5", other);
  form.Prompt(3, 4, "File &Mask:");
  form.Entry(3, 14, "s5", mask);
  form.Open();
  EXPECT_EQ(At(3, 4, 10), "File Mask:");
  script_->Push(key::Alt('M'));
  script_->Type("*.TXT");
  script_->Push(key::kEnter);
  EXPECT_EQ(form.Accept().field, 2);
  EXPECT_EQ(mask, "*.TXT");
}

TEST_F(FormTest, ChangedTellsWhetherThePassChangedTheValue) {
  std::string a = "same ";
  Form form(*forms_, Rect::Full());
  form.Entry(2, 2, "s5", a);
  form.Open();
  script_->Push(key::kEnter);
  form.Accept();
  EXPECT_FALSE(form.Changed());
  script_->Push(key::kBackspace);
  script_->Push(key::kEnter);
  form.Accept();
  EXPECT_TRUE(form.Changed());
  EXPECT_EQ(a, "sam  ");
}

TEST_F(FormTest, OpeningResetsTheKeyCodeAndPushedKeysComeFirst) {
  forms_->SetKeyCode(key::kIns);
  std::string a(5, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(2, 2, "s5", a);
  EXPECT_EQ(forms_->key_code(), key::kIns) << "readable before the form opens";
  form.Open();
  EXPECT_EQ(forms_->key_code(), key::kNone);
  forms_->PushKey(key::kTab);
  EXPECT_TRUE(forms_->KeyWaiting());
  EXPECT_EQ(Show(form.Accept()), "1/Tab");
  EXPECT_FALSE(forms_->KeyWaiting());
  script_->Push(key::kF8);
  EXPECT_EQ(forms_->WaitKey(), key::kF8);
  EXPECT_EQ(forms_->key_code(), key::kF8);
}

TEST_F(FormTest, AlertRangesCoverAtMostFiveHundredCodes) {
  forms_->AddAlerts(key::Ctrl('A'), key::Ctrl('A') + 1000);
  EXPECT_TRUE(forms_->IsAlert(key::Ctrl('A') + 499));
  EXPECT_FALSE(forms_->IsAlert(key::Ctrl('A') + 500));
  forms_->ClearAlerts();
  EXPECT_FALSE(forms_->IsAlert(key::Ctrl('A')));
}

TEST_F(FormTest, HelpWindowSaysWhenTheHelpFileIsMissing) {
  std::string a(5, ' ');
  Form form(*forms_, Rect::Full());
  form.Entry(2, 2, "s5", a);
  form.Open();
  forms_->SetHelpFile("NO-SUCH-HELP-FILE.HLP");
  forms_->Refresh();
  const std::vector<std::string> before = Rows();
  script_->Push(key::kF1);
  script_->Push(key::kEsc);    // closes the help window
  script_->Push(key::kEnter);  // ends the pass
  EXPECT_EQ(Show(form.Accept()), "1/Enter");
  const auto& help = script_->seen_at_key().at(1);
  std::string all;
  for (const auto& row : help) all += row + "\n";
  EXPECT_NE(all.find("The help file NO-SUCH-HELP-FILE.HLP was not found"), std::string::npos);
  EXPECT_EQ(script_->seen_at_key().at(2), before) << "closing the help restores the form";
}

// F1 shows the section of the topic in force; a file without sections, or
// a topic it has no section for, is shown whole.
TEST_F(FormTest, HelpWindowShowsTheSectionOfTheScreenInUse) {
  testing::TempDir dir;
  testing::WriteFile(dir / "DIZSCOUT.HLP",
                     "[SETUP]\r\nset-up keys\r\nset-up text\r\n\r\n[PICKER]\r\npicker keys\r\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  forms_->SetHelpFile("DIZSCOUT.HLP");
  struct Case {
    const char* topic;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  const Case cases[] = {
      {"SETUP", {"set-up keys", "set-up text"}, {"picker keys", "[SETUP]", "[PICKER]"}},
      {"picker", {"picker keys"}, {"set-up keys"}},
      {"", {"set-up keys", "picker keys"}, {"[SETUP]"}},
      {"NONE", {"set-up keys", "picker keys"}, {"[PICKER]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    Forms::HelpTopicScope topic(*forms_, c.topic);
    script_->Push(key::kEsc);
    forms_->ShowHelp();
    std::string all;
    for (const auto& row : script_->seen_at_key().back()) all += row + "\n";
    for (const std::string& t : c.shown) EXPECT_NE(all.find(t), std::string::npos) << t << all;
    for (const std::string& t : c.not_shown) EXPECT_EQ(all.find(t), std::string::npos) << t << all;
  }
  std::filesystem::current_path(before);
}

TEST_F(FormTest, HelpWindowShowsTheHelpFileOfTheCurrentDirectoryAndScrolls) {
  testing::TempDir dir;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "help line " + std::to_string(i) + "\r\n";
  testing::WriteFile(dir / "dizscout.hlp", text);  // found ignoring case
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  forms_->SetHelpFile("DIZSCOUT.HLP");
  script_->Push(key::kPgDn);
  script_->Push(key::kEsc);
  forms_->ShowHelp();
  std::filesystem::current_path(before);
  auto joined = [](const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& row : rows) all += row + "\n";
    return all;
  };
  std::string first = joined(script_->seen_at_key().at(0));
  std::string scrolled = joined(script_->seen_at_key().at(1));
  EXPECT_NE(first.find("help line 1 "), std::string::npos) << first;
  EXPECT_EQ(first.find("help line 20 "), std::string::npos);
  EXPECT_NE(scrolled.find("help line 20 "), std::string::npos) << scrolled;
}

TEST_F(FormTest, StopDialogGoesOnOrEndsTheProgram) {
  forms_->Refresh();
  const std::vector<std::string> before = Rows();
  script_->Push(key::kEnter);  // "Go on" has the cursor
  EXPECT_TRUE(forms_->StopDialog(
      "Cause: File could not be opened\n\rFile : C:\\X\n\rError: 5 - denied\n\r"));
  std::string all;
  for (const auto& row : script_->seen_at_key().at(0)) all += row + "\n";
  EXPECT_NE(all.find("Cause: File could not be opened"), std::string::npos) << all;
  EXPECT_NE(all.find("File : C:\\X"), std::string::npos);
  EXPECT_NE(all.find("Error: 5 - denied"), std::string::npos);
  EXPECT_EQ(Rows(), before);

  script_->Push(key::Alt('E'));
  try {
    forms_->StopDialog("Error: 2 - gone");
    FAIL() << "ending did not end";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(Rows(), before) << "the dialog is closed on the way out";
}

// A line wider than the dialog goes on the rows below, broken at blanks, so
// its end (often the reason) is shown; headless, it stays one line.
TEST(StopDialogLines, LongLinesAreWrappedNotCut) {
  const std::string copying = "Error Copying FOO.ZIP      to /srv/files/games/" +
                              std::string(26, ' ') + "- a file of that name is already there";
  const std::string path = "/" + std::string(99, 'p');
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> rows;  // as shown, one below the other
  };
  const Case cases[] = {
      {"broken in a run of blanks",
       copying,
       {"Error Copying FOO.ZIP      to /srv/files/games/",
        "- a file of that name is already there"}},
      {"a word longer than the line is cut, the next word goes on",
       "File : " + path + " gone",
       {"File :", path.substr(0, 70), path.substr(70) + " gone"}},
      {"leading blanks stay, short lines too, every line of several",
       "Cause: copy\n\r  " + copying + "\n\rError: 5",
       {"Cause: copy", "  Error Copying FOO.ZIP      to /srv/files/games/",
        "- a file of that name is already there", "Error: 5"}},
      {"a break right after the 70th character",
       std::string(70, 'a') + " b",
       {std::string(70, 'a'), "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend& script = *backend;
    Forms forms(std::move(backend));
    script.Push(key::kEnter);
    EXPECT_TRUE(forms.StopDialog(c.message));
    const std::vector<std::string>& screen = script.seen_at_key().at(0);
    std::string all;
    for (const auto& row : screen) all += row + "\n";
    std::size_t row = 0;
    std::size_t col = std::string::npos;
    for (; row < screen.size(); ++row) {
      col = screen[row].find(c.rows[0] + " ");
      if (col != std::string::npos) break;
    }
    ASSERT_NE(col, std::string::npos) << all;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      ASSERT_LT(row + i, screen.size()) << all;
      EXPECT_EQ(screen[row + i].substr(col, c.rows[i].size() + 1), c.rows[i] + " ")
          << "row " << i << " of the message:\n"
          << all;
    }
    EXPECT_NE(all.find("Go on |"), std::string::npos) << all;
  }

  auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
  ScriptedBackend& script = *backend;
  Forms headless(std::move(backend));
  EXPECT_TRUE(headless.StopDialog(copying));
  EXPECT_EQ(script.err_lines(), std::vector<std::string>{copying});
}

TEST(HeadlessForms, NothingWaitsAndLinesArePrinted) {
  auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  ASSERT_TRUE(forms.headless());
  std::string a(5, ' ');
  Form form(forms, Rect::Full());
  form.Display(1, 1, "s5", a);
  form.Button(2, 2, " &Ok |");
  form.Button(2, 12, " &Cancel |");
  form.Open();
  form.Select(3);
  EXPECT_EQ(Show(form.Accept()), "2/Esc") << "Esc walks back and leaves at the first field";
  EXPECT_EQ(forms.WaitKey(), key::kEsc);
  EXPECT_TRUE(forms.StopDialog("first line   \n\rsecond\n\r"));
  forms.PrintLine("CHECKING FOR FILE_ID.DIZ WITHIN FOO.ZIP     ");
  EXPECT_EQ(script.err_lines(), (std::vector<std::string>{"first line", "second"}));
  EXPECT_EQ(script.out_lines(),
            (std::vector<std::string>{"CHECKING FOR FILE_ID.DIZ WITHIN FOO.ZIP"}));
}

TEST(TerminalForms, PrintLineIsForHeadlessRunsOnly) {
  auto backend = std::make_unique<ScriptedBackend>(/*headless=*/false);
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  forms.PrintLine("not on a screen");
  EXPECT_TRUE(script.out_lines().empty());
}

TEST(ScriptedBackend, RunningOutOfKeysFailsInsteadOfHanging) {
  auto backend = std::make_unique<ScriptedBackend>();
  Forms forms(std::move(backend));
  EXPECT_THROW(forms.WaitKey(), ScriptedBackend::ScriptExhausted);
}

}  // namespace
}  // namespace dz
