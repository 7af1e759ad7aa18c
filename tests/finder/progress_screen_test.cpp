// The progress screen's rows, on the scripted backend and headless.
#include "finder/progress_screen.h"

#include <gtest/gtest.h>

#include "services/forms/backend.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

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
    EXPECT_EQ(s.Row(1), std::string(15, ' ') + "DIZSCOUT - Find File Descriptions, and Move Files");
    screen.SetOptions(" Filter " + std::string(100, 'x'));
    EXPECT_EQ(s.Row(25), "Options: " + Fit(" Filter " + std::string(100, 'x'), 71));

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
    EXPECT_EQ(s.Row(1), std::string(15, ' ') + "DIZSCOUT - Find File Descriptions, and Move Files");

    screen.Status("CHECKING FOR GAME IN THE DESCRIPTION.");
    EXPECT_EQ(s.Row(22), "CHECKING FOR GAME IN THE DESCRIPTION.");
    screen.LineField("FOO.ZIP   captured line");
    EXPECT_EQ(s.Row(24), "FOO.ZIP   captured line");
    EXPECT_TRUE(s.script->out_lines().empty());
  }
  EXPECT_EQ(s.Row(1), "");  // the window gave the screen back
}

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

}  // namespace
}  // namespace dz
