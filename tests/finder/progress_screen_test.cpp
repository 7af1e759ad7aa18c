// The progress screen's rows, on the scripted backend and headless.
#include "finder/progress_screen.h"

#include <gtest/gtest.h>

#include "finder/run.h"
#include "services/forms/backend.h"
#include "services/text/fixed_text.h"
#include "services/text/stop_request.h"

namespace dz {
namespace {

// Holds a Forms on a scripted backend. The Forms owns the backend, so script is a borrowed
// pointer, taken before the move and valid as long as forms lives.
struct Screen {
  explicit Screen(bool headless) {
    auto backend = std::make_unique<ScriptedBackend>(headless);
    script = backend.get();
    forms = std::make_unique<Forms>(std::move(backend));
  }
  std::string Row(int row) const { return std::string(TrimRight(forms->screen().RowText(row))); }

  ScriptedBackend* script;
  std::unique_ptr<Forms> forms;
};

TEST(ProgressScreen, ScrollsTheLogAndReplacesTheLastRowInPlace) {
  Screen s(false);
  {
    ProgressScreen screen(*s.forms);
    EXPECT_EQ(s.Row(1), std::string(15, ' ') + "DIZSCOUT - Find File Descriptions, and Move Files" +
                            std::string(9, ' ') + "F1 Help");
    screen.SetOptions(" Filter C:\\UP *.TXT C:\\FILES.DIR");
    EXPECT_EQ(s.Row(25), "Options:  Filter C:\\UP *.TXT C:\\FILES.DIR");
    // Too long for the row: the end of the export path stays in sight.
    screen.SetOptions(" Filter /up *.TXT /" + std::string(100, 'x') + "/UPLOADS.DIR");
    EXPECT_EQ(s.Row(25), "Options: \xAE" + std::string(58, 'x') + "/UPLOADS.DIR");

    screen.Log("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP");
    screen.Replace("FOUND FILE_ID.DIZ WITHIN A.ZIP");
    EXPECT_EQ(s.Row(23), "FOUND FILE_ID.DIZ WITHIN A.ZIP");
    EXPECT_EQ(s.Row(22), "");
    screen.Log("   ");  // a blank message scrolls nothing
    EXPECT_EQ(s.Row(22), "");
    screen.Log(std::string(80, 'L'));  // 78 columns of the log
    EXPECT_EQ(s.Row(22), "FOUND FILE_ID.DIZ WITHIN A.ZIP");
    EXPECT_EQ(s.Row(23), std::string(78, 'L'));
    screen.Scroll();
    EXPECT_EQ(s.Row(23), "");
    EXPECT_EQ(s.Row(21), "FOUND FILE_ID.DIZ WITHIN A.ZIP");
    for (int i = 0; i < 30; ++i) screen.Log("LINE " + std::to_string(i));
    EXPECT_EQ(s.Row(2), "LINE 8");  // rows 2 to 23 hold the last 22
    EXPECT_EQ(s.Row(23), "LINE 29");
    EXPECT_EQ(s.Row(1), std::string(15, ' ') + "DIZSCOUT - Find File Descriptions, and Move Files" +
                            std::string(9, ' ') + "F1 Help");

    screen.Status("CHECKING FOR GAME IN THE DESCRIPTION.");
    EXPECT_EQ(s.Row(22), "CHECKING FOR GAME IN THE DESCRIPTION.");
    screen.LineField("FOO.ZIP   captured line");
    EXPECT_EQ(s.Row(24), "FOO.ZIP   captured line");
    EXPECT_TRUE(s.script->out_lines().empty());
  }
  EXPECT_EQ(s.Row(1), "");  // the window gave the screen back
}

// Printed lines cannot be taken back, so Replace prints a second line instead of changing the
// first. Status, LineField and Scroll print nothing, and trailing blanks are dropped.
TEST(ProgressScreen, HeadlessPrintsLogLinesOnlyOneALine) {
  Screen s(true);
  ProgressScreen screen(*s.forms);
  screen.SetOptions(" Filter /up *.TXT /x");
  screen.Log("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP   ");
  screen.Replace("NO FILE_ID.DIZ CONTAINED WITHIN A.ZIP");
  screen.Status("CHECKING FOR GAME IN THE DESCRIPTION.");
  screen.LineField("FOO.ZIP   captured line");
  screen.Scroll();
  EXPECT_EQ(s.script->out_lines(),
            (std::vector<std::string>{"Options:  Filter /up *.TXT /x",
                                      "CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP",
                                      "NO FILE_ID.DIZ CONTAINED WITHIN A.ZIP"}));
}

RunSummary Summary(int files, int described, int not_found, int moved, int undone) {
  RunSummary s;
  s.files = files;
  s.described = described;
  s.not_found = not_found;
  s.moved = moved;
  s.left_undone = undone;
  // A run counts as interrupted exactly when files were left undone, so the cases below need no
  // separate flag.
  s.interrupted = undone > 0;
  return s;
}

RunSummary NotDone(RunSummary s, int files) {
  for (int i = 0; i < files; ++i)
    s.not_done.push_back({"F" + std::to_string(i) + ".ZIP", "EXPORT LISTING NOT OPENED"});
  return s;
}

TEST(ProgressScreen, TheEndOfARunSaysWhatItDidOnOneRow) {
  const struct {
    RunSummary run;
    std::string line;
  } cases[] = {
      {Summary(4, 3, 1, 1, 0),
       "Done: 4 files, 3 described, 1 not found, 1 moved, 0 not done - press any key"},
      {Summary(0, 0, 0, 0, 0),
       "Done: 0 files, 0 described, 0 not found, 0 moved, 0 not done - press any key"},
      {Summary(4, 1, 0, 0, 3),
       "Stopped: 4 files, 1 described, 0 not found, 0 moved, 3 not done - press any key"},
      {Summary(123456, 12345, 12345, 12345, 98765),
       "Stopped: 123456 files, 12345 described, 12345 not found, 12345 moved, 98765 not done"},
      {NotDone(Summary(1234, 123, 12, 12, 0), 100),
       "Done: 1234 files, 123 described, 12 not found, 12 moved, 100 not done - any key"},
      // A listing that could not be opened: the uploads wait, and the line says so.
      {NotDone(Summary(3, 0, 0, 0, 0), 3),
       "Done: 3 files, 0 described, 0 not found, 0 moved, 3 not done - press any key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunEndLine(c.run), c.line);
  }
}

TEST(ProgressScreen, WaitsAtTheEndForAKeyTypedAfterTheRun) {
  Screen s(false);
  ProgressScreen screen(*s.forms);
  s.script->Type("abc");  // typed during the run: dropped
  RunSummary run;
  run.files = 2;
  run.not_found = 2;
  // The scripted backend has every key "waiting"; the one that counts must
  // come after the line is shown, so the script ends before it.
  EXPECT_THROW(screen.WaitAtEnd(run), ScriptedBackend::ScriptExhausted);
  EXPECT_EQ(s.Row(24),
            "Done: 2 files, 0 described, 2 not found, 0 moved, 0 not done - press any key");
  EXPECT_EQ(s.script->keys_left(), 0u);
}

TEST(ProgressScreen, EscDuringTheRunAsksToStopAndYesRequestsIt) {
  const struct {
    std::vector<KeyCode> keys;
    bool stops;
  } cases[] = {
      {{key::kEsc, key::kEnter}, false},                        // No has the cursor
      {{key::kEsc, key::kTab, key::kTab, key::kEnter}, false},  // and has it again
      {{key::kEsc, key::kShiftTab, key::kEnter}, true},         // Yes
      {{key::kCtrlEsc, 'y'}, true},                     // Ctrl+Esc (F10, F12, Ctrl+X) asks too
      {{key::kEsc, key::kEsc}, false},                  // Esc at the question
      {{key::kEsc, key::kShiftTab, key::kEsc}, false},  // Esc means No from Yes too
      {{'x', key::kEnter, key::kF5}, false},            // other keys are dropped
  };
  for (const auto& c : cases) {
    ClearStopRequest();
    Screen s(false);
    for (KeyCode k : c.keys) s.script->Push(k);
    {
      ProgressScreen screen(*s.forms);
      screen.Log("CHECKING FOR FILE_ID.DIZ WITHIN A.ZIP");
      EXPECT_EQ(s.script->keys_left(), 0u);
    }
    EXPECT_EQ(StopRequested(), c.stops) << KeyName(c.keys[0]) << " then " << KeyName(c.keys[1]);
    bool asked = false;
    for (const auto& rows : s.script->seen_at_key())
      for (const auto& row : rows) asked |= row.find("Stop after this file?") != std::string::npos;
    EXPECT_EQ(asked, c.keys[0] != 'x');
  }
  ClearStopRequest();
}

}  // namespace
}  // namespace dz
