// What tells the operator where they are, on every terminal: the focused
// element alone in reverse video without colours, the cursor back in its
// field after the help window, the help window clear of the title band and
// scrolled by the wheel, the insert or overwrite cursor, and the plain ASCII
// frame of a terminal that cannot show code page 437.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/cp437.h"
#include "services/forms/form.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"
#include "tests/testing/scripted_session.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

// A scripted session on a terminal with or without colours.
testing::ScriptedSession Session(bool monochrome) {
  auto backend = std::make_unique<ScriptedBackend>();
  backend->SetMonochrome(monochrome);
  return testing::ScriptedSession(std::move(backend));
}

// The terminal backend shows a light background as reverse video when it has
// no colours.
bool Reverse(const Screen& s, int row, int col) { return ((s.at(row, col).attr >> 4) & 7) >= 3; }

// Which of the named spans (row, first column, width) are in reverse video.
std::string ReverseSpans(const Screen& s,
                         const std::vector<std::tuple<std::string, int, int, int>>& spans) {
  std::string out;
  for (const auto& [name, row, col, width] : spans) {
    for (int c = col; c < col + width; ++c) {
      if (Reverse(s, row, c)) {
        out += (out.empty() ? "" : " ") + name;
        break;
      }
    }
  }
  return out;
}

TEST(Focus, WithoutColoursOnlyTheFocusedElementIsInReverseVideo) {
  testing::ScriptedSession session = Session(true);
  std::string a = "one", b = "two", smart = "Y";
  Form form(*session.forms, Rect::Full(), Frame::kBlock);
  form.Text(2, 3, "Title", Style::kTitle);
  form.Prompt(3, 3, "&First:");
  form.Entry(3, 12, "s10", a);
  form.Entry(4, 12, "s10", b);
  form.Radio(5, smart, 1, {{"Yes", 12}, {"No", 20}});
  form.Button(7, 12, " &Ok |");
  form.Button(7, 24, " &Cancel |");
  const std::vector<std::tuple<std::string, int, int, int>> spans = {
      {"frame", 1, 1, 80},   {"title", 2, 3, 5},   {"prompt", 3, 3, 7}, {"entry1", 3, 12, 10},
      {"entry2", 4, 12, 10}, {"radio", 5, 11, 12}, {"ok", 7, 12, 5},    {"cancel", 7, 24, 9},
  };
  const char* focused[] = {"entry1", "entry2", "radio", "ok", "cancel"};
  form.Open();
  for (int field = 1; field <= 5; ++field) {
    form.Select(field);
    EXPECT_EQ(ReverseSpans(session.forms->screen(), spans), focused[field - 1])
        << "field " << field << " has the cursor";
  }
}

TEST(Focus, WithColoursTheProgramsStylesStand) {
  testing::ScriptedSession session = Session(false);
  EXPECT_EQ(session.forms->palette()[Style::kEntry], Palette::Program()[Style::kEntry]);
  auto scope = session.forms->UseDefaultColours();
  EXPECT_EQ(session.forms->palette()[Style::kButton], Palette::Default()[Style::kButton]);
}

// After Tab on the stop dialog, "End program" alone looks chosen, and Enter
// does what it looks like.
TEST(Focus, TheStopDialogShowsTheButtonEnterPresses) {
  testing::ScriptedSession session = Session(true);
  session.backend->Push(key::kTab);
  session.backend->Push(key::kEnter);
  try {
    session.forms->StopDialog("Path not found");
    FAIL() << "Enter on End program went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The dialog as shown when Enter was taken.
  const Screen& shown = session.backend->screens_at_key().at(1);
  std::string labels;
  for (int row = 1; row <= 25; ++row) {
    std::string text = shown.RowText(row);
    for (const char* label : {" Go on |", " End program |"}) {
      auto at = text.find(label);
      if (at == std::string::npos) continue;
      bool reverse = Reverse(shown, row, static_cast<int>(at) + 2);
      labels += std::string(label) + (reverse ? " reverse;" : " plain;");
    }
  }
  EXPECT_EQ(labels, " Go on | plain; End program | reverse;");
}

TEST(HelpWindow, TheCursorIsBackInTheFieldAtOnceAfterItCloses) {
  testing::ScriptedSession session = Session(false);
  std::string a = "abc";
  Form form(*session.forms, Rect::Full());
  form.Entry(6, 9, "s10", a);
  form.Open();
  session.forms->SetHelpFile("NO-SUCH-HELP-FILE.HLP");
  session.backend->Push(key::kF1);
  session.backend->Push(key::kEsc);    // closes the help window
  session.backend->Push(key::kEnter);  // ends the pass
  form.Accept();
  // Shown when Enter was taken: the help is gone, the cursor in the field.
  const Screen& s = session.backend->shown();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_row(), 6);
  EXPECT_EQ(s.cursor_col(), 12);
}

TEST(HelpWindow, StaysClearOfTheTitleBandAndScrollsWithTheWheel) {
  testing::ScriptedSession session = Session(false);
  testing::TempDir dir;
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "help line " + std::to_string(i) + "\r\n";
  testing::WriteFile(dir / "WHEEL.HLP", text);
  session.forms->SetHelpFile((dir / "WHEEL.HLP").string());
  session.forms->Write(3, 1, std::string(80, '\xDC'));
  session.backend->Wheel(key::kWheelDown, 10, 10);
  session.backend->Wheel(key::kWheelDown, 10, 10);
  session.backend->Wheel(key::kWheelUp, 10, 10);
  session.backend->Push(key::kEsc);
  session.forms->ShowHelp();
  const auto& seen = session.backend->seen_at_key();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0][2], std::string(80, '\xDC')) << "row 3, the band's edge, is untouched";
  EXPECT_EQ(seen[0][3].substr(2, 3), "\xDB\xDF\xDF") << "the window's top edge is row 4";
  // The first text row of the window (row 6, from column 5) by wheel turn.
  auto first_row = [&](std::size_t k) { return seen[k][5].substr(4, 40); };
  EXPECT_EQ(first_row(0), Fit("help line 1", 40));
  EXPECT_EQ(first_row(1), Fit("help line 4", 40)) << "3 lines down";
  EXPECT_EQ(first_row(2), Fit("help line 7", 40)) << "3 more lines down";
  EXPECT_EQ(first_row(3), Fit("help line 4", 40)) << "and 3 back up";
}

TEST(EntryEditing, CtrlUAndCtrlYClearTheFieldAndInsSwitchesTheCursorShape) {
  testing::ScriptedSession session = Session(false);
  std::string a = "old text  ";
  Form form(*session.forms, Rect::Full());
  form.Entry(2, 2, "s10", a);
  form.Open();
  for (KeyCode clear : {key::Ctrl('U'), key::Ctrl('Y')}) {
    SCOPED_TRACE(KeyName(clear));
    session.backend->Push(clear);
    session.backend->Type("new");
    session.backend->Push(key::kEnter);
    form.Accept();
    EXPECT_EQ(a, "new       ");
    form.Select(1);
  }
  EXPECT_FALSE(session.forms->screen().cursor_overwrite()) << "typing inserts at first";
  session.backend->Push(key::kIns);
  session.backend->Push(key::kF5);
  session.forms->AddAlert(key::kF5);
  form.Accept();
  EXPECT_TRUE(session.forms->screen().cursor_overwrite()) << "Ins: overwrite, a block cursor";
  session.backend->Push(key::kHome);
  session.backend->Type("X");
  session.backend->Push(key::kIns);
  session.backend->Push(key::kEnter);
  form.Accept();
  EXPECT_EQ(a, "Xew       ");
  EXPECT_FALSE(session.forms->screen().cursor_overwrite());
}

TEST(AsciiFrame, EveryDrawingCharacterHasAPlainStandIn) {
  const struct {
    unsigned char c, left, right;
    char ascii;
  } cases[] = {
      {0xDB, ' ', 0xDF, '+'},  // top-left corner of a block frame
      {0xDB, 0xDF, ' ', '+'},  // top-right
      {0xDB, 0xDC, ' ', '+'},  // a band's lower corners
      {0xDB, ' ', ' ', '|'},   // a side
      {0xDB, ' ', 'T', '|'},   // a side beside a title
      {0xDF, 0xDF, 0xDF, '-'}, {0xDC, 0xDB, 0xDC, '-'}, {0xC4, 0, 0, '-'}, {0xCD, 0, 0, '-'},
      {0xB3, 0, 0, '|'},       {0xBA, 0, 0, '|'},       {0xDA, 0, 0, '+'}, {0xBF, 0, 0, '+'},
      {0xC0, 0, 0, '+'},       {0xD9, 0, 0, '+'},       {0xC5, 0, 0, '+'}, {0xC9, 0, 0, '+'},
      {0xBC, 0, 0, '+'},       {0x07, 0, 0, '*'},       {0xFE, 0, 0, '*'}, {0xB1, 0, 0, '#'},
      {0x18, 0, 0, '^'},       {0x19, 0, 0, 'v'},       {0x1A, 0, 0, '>'}, {0x1B, 0, 0, '<'},
      {'A', 0xDB, 0xDB, 'A'},  {' ', 0, 0, ' '},        {0x00, 0, 0, ' '}, {0x82, 0, 0, '?'},
      {0xAF, 'a', ' ', '~'},   {0xAE, ' ', '/', '~'},  // where a name or path was cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiFor(c.c, c.left, c.right), c.ascii)
        << "byte " << static_cast<int>(c.c) << " between " << static_cast<int>(c.left) << " and "
        << static_cast<int>(c.right);
  }
}

}  // namespace
}  // namespace dz
