// The syntax screen and the DefaultsWindow through the scripted backend: the
// whole 80x25 grid against the expected texts, and the keys that leave.

#include "shell/syntax_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/forms.h"

namespace dz {
namespace {

const char kTitle[] = "DIZSCOUT - Import Descriptions from FILE_ID.DIZ or Captured Text";

using Grid = std::vector<std::string>;

// Rows and columns count from 1, as on the screen. The text overwrites as many cells as it is
// long, which keeps the row at 80 only if it ends by column 80; a longer one would widen the row
// and no comparison could match.
void Put(Grid& g, int row, int col, const std::string& text) {
  g[row - 1].replace(static_cast<std::size_t>(col - 1), text.size(), text);
}

Grid Blank() { return Grid(25, std::string(80, ' ')); }

Grid ExpectedSyntaxScreen() {
  Grid g = Blank();
  const std::string top = "\xDB" + std::string(78, '\xDF') + "\xDB";
  const std::string bottom = "\xDB" + std::string(78, '\xDC') + "\xDB";
  // Each band takes three rows: a top edge, a row with only its two sides, and a bottom edge.
  // Starting at 1 and 23 they fill rows 1 to 3 and 23 to 25, and the loop below adds the sides for
  // rows 4 to 22.
  for (int band : {1, 23}) {
    Put(g, band, 1, top);
    Put(g, band + 1, 1, "\xDB");
    Put(g, band + 1, 80, "\xDB");
    Put(g, band + 2, 1, bottom);
  }
  for (int row = 4; row <= 22; ++row) {
    Put(g, row, 1, "\xDB");
    Put(g, row, 80, "\xDB");
  }
  Put(g, 2, 8, kTitle);
  Put(g, 6, 4, "SYNTAX:");
  Put(g, 8, 5, "DIZSCOUT INT=YES");
  Put(g, 9, 8, "will process files interactive and give you an opportunity to set up");
  Put(g, 10, 8, "your \"Smart Re-direction Keywords\"");
  Put(g, 12, 5, "DIZSCOUT");
  Put(g, 13, 8, "will process files using the defaults set up in your DIZSCOUT.INI");
  Put(g, 14, 8, "file. See DIZSCOUT.DOC for complete information on setting this up.");
  Put(g, 18, 38, " Ok |");
  return g;
}

// The window has no frame, only the title in row 2 and the lines from row 3 down. As the entire
// grid is compared, leftovers of the syntax screen around them would fail the test.
Grid ExpectedDefaults(const std::vector<std::string>& lines) {
  Grid g = Blank();
  Put(g, 2, 8, kTitle);
  for (std::size_t i = 0; i < lines.size(); ++i) Put(g, 3 + static_cast<int>(i), 8, lines[i]);
  return g;
}

// There are no command words and the environment answers every name with an empty string, so
// whatever a screen shows as a value came from these lines.
StartupValues WithSettings(std::vector<std::string> lines) {
  return StartupValues({}, std::move(lines), [](std::string_view) { return std::string(); });
}

class SyntaxScreenTest : public ::testing::Test {
 protected:
  SyntaxScreenTest() {
    auto backend = std::make_unique<ScriptedBackend>();
    // The pointer is taken before the backend is moved into Forms, which then owns it. script_ is
    // therefore valid only as long as forms_ lives.
    script_ = backend.get();
    forms_ = std::make_unique<Forms>(std::move(backend));
  }
  ScriptedBackend* script_;
  std::unique_ptr<Forms> forms_;
};

TEST_F(SyntaxScreenTest, ShowsEveryTextAtItsRowAndColumn) {
  // The key has to be queued first, because RunSyntaxScreen does not return until a key ends it.
  script_->Push(key::kEnter);
  RunSyntaxScreen(*forms_, WithSettings({}));
  const Grid expected = ExpectedSyntaxScreen();
  // The screen is looked at as it was when the first key was read; after the return it has already
  // been taken down. Comparing row by row lets a failure name its row.
  const Grid& shown = script_->seen_at_key().at(0);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(shown[row - 1], expected[row - 1]) << "row " << row;
  }
}

TEST_F(SyntaxScreenTest, KeysThatLeaveTheScreen) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
  };
  // F8 followed by x needs no third key, since a key other than F8 in the defaults window ends the
  // syntax screen as well. F8 twice only goes there and back, so Esc must follow.
  const Case cases[] = {
      {"Enter on Ok", {key::kEnter}},
      {"Esc", {key::kEsc}},
      {"Ctrl+Enter", {key::kCtrlEnter}},
      {"Ctrl+Esc", {key::kCtrlEsc}},
      {"F8, then another key in the defaults window", {key::kF8, key::Char('x')}},
      {"F8, F8 back to the screen, then Esc", {key::kF8, key::kF8, key::kEsc}},
      {"letters do nothing on the screen", {key::Char('q'), key::Char('z'), key::kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend& script = *backend;
    Forms forms(std::move(backend));
    // The picture is brought up to date before it is copied, and again after the run, so that both
    // copies show what is really on the screen.
    forms.Refresh();
    const Grid before = script.rows();
    for (KeyCode k : c.keys) script.Push(k);
    RunSyntaxScreen(forms, WithSettings({}));
    // Keys left over would mean that the screen ended too early, for instance on a letter that
    // should do nothing.
    EXPECT_EQ(script.keys_left(), 0u) << "left after exactly its keys";
    forms.Refresh();
    EXPECT_EQ(script.rows(), before) << "the screen behind comes back";
  }
}

TEST_F(SyntaxScreenTest, F8ShowsTheDefaultsWindowAndF8ThereReturns) {
  // The lines test the lookup too: S=YES wins over the later S=NO, a small e= counts as E=, and "I
  // = ignored" defines nothing because of the blank before the sign, so IMPORT stays without a
  // value.
  const auto values =
      WithSettings({"S=YES", "e=C:\\PCB\\MAIN\\FILES.DIR", "I = ignored", "D=C:\\UPLOAD",
                    "SPEC=Uploaded to My BBS", "MSG=C:\\AD.TXT", "DIZ=Y", "S=NO"});
  script_->Push(key::kF8);
  script_->Push(key::kF8);
  script_->Push(key::kEnter);
  RunSyntaxScreen(*forms_, values);
  const std::vector<std::string> lines = {"YES SMART",
                                          "C:\\PCB\\MAIN\\FILES.DIR EXPORT",
                                          " IMPORT",
                                          "C:\\UPLOAD DIRECTORY",
                                          "Uploaded to My BBS SPECIAL",
                                          "C:\\AD.TXT MSG",
                                          "Y DIZ"};
  EXPECT_EQ(DefaultsLines(values), lines);
  const auto& seen = script_->seen_at_key();
  // One picture is kept for each key read: the syntax screen at the first F8, the defaults window
  // at the second, and the syntax screen again at Enter.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], ExpectedDefaults(lines));
  EXPECT_EQ(seen[2], ExpectedSyntaxScreen()) << "F8 in the window goes back to the screen";
}

TEST_F(SyntaxScreenTest, DefaultsWithoutSettingsFileAreJustTheLabels) {
  const auto values = WithSettings({});
  const std::vector<std::string> lines = {" SMART",   " EXPORT", " IMPORT", " DIRECTORY",
                                          " SPECIAL", " MSG",    " DIZ"};
  EXPECT_EQ(DefaultsLines(values), lines);
  script_->Push(key::kF8);
  script_->Push(key::kEnter);
  RunSyntaxScreen(*forms_, values);
  EXPECT_EQ(script_->seen_at_key().at(1), ExpectedDefaults(lines));
  // Index 2 is row 3, and offset 7 is column 8. An empty value still leaves the blank that parts
  // it from its label, so the label starts at column 9.
  EXPECT_EQ(script_->seen_at_key().at(1)[2].substr(7, 7), " SMART ") << "a blank at column 8";
}

TEST(SyntaxScreenHeadless, PrintsItsTextsAndTheDefaultsWithoutWaiting) {
  // The reference is taken before the move and stays good while forms owns the backend. No key is
  // pushed, because a headless run must not ask for one.
  auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  RunSyntaxScreen(forms, WithSettings({"E=C:\\X.DIR"}));
  const std::vector<std::string> expected = {
      kTitle,
      "SYNTAX:",
      "DIZSCOUT INT=YES",
      "will process files interactive and give you an opportunity to set up",
      "your \"Smart Re-direction Keywords\"",
      "DIZSCOUT",
      "will process files using the defaults set up in your DIZSCOUT.INI",
      "file. See DIZSCOUT.DOC for complete information on setting this up.",
      " SMART",
      "C:\\X.DIR EXPORT",
      " IMPORT",
      " DIRECTORY",
      " SPECIAL",
      " MSG",
      " DIZ",
  };
  // With nobody to press F8, the defaults follow the syntax texts at once. The Ok button and the
  // frame are not printed.
  EXPECT_EQ(script.out_lines(), expected);
  EXPECT_TRUE(script.seen_at_key().empty()) << "no key was waited for";
}

}  // namespace
}  // namespace dz
