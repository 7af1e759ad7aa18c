// The real program on a terminal without colours and under a locale that is
// not UTF-8 (TERM=vt100, LANG=C), in a tmux pane: a plain ASCII frame that
// keeps every text at its row and column, and focus that shows as the one
// element in reverse video, on the set-up screen and on the stop dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/forms/cp437.h"
#include "tests/shell/screen_layouts.h"
#include "tests/shell/tmux_pane.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ExpectSaneTerminal;
using testing::Placed;
using testing::SetupScreenLayout;
using testing::TempDir;
using testing::TmuxPane;
using testing::Utf8;
using testing::WriteFile;

class PlainTerminal : public testing::TmuxTest {
 protected:
  std::string Plain(const std::string& words) { return "env TERM=vt100 LANG=C LC_ALL=C " + words; }
};

// 25 rows of "." with "R" over each (row, column, width) span.
std::vector<std::string> Marked(const std::vector<std::tuple<int, int, int>>& spans) {
  std::vector<std::string> rows(25, std::string(80, '.'));
  for (const auto& [row, col, width] : spans)
    rows[row - 1].replace(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width),
                          std::string(static_cast<std::size_t>(width), 'R'));
  return rows;
}

std::string Shown(const std::vector<std::string>& rows) {
  std::string all;
  for (const auto& r : rows) all += r + "\n";
  return all;
}

// Waits until exactly `want` is in reverse video; false after 10 seconds.
bool WaitForReverse(TmuxPane& pane, const std::vector<std::string>& want, std::string* seen) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<std::string> got = pane.ReverseCells();
    *seen = Shown(got);
    if (got == want) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST_F(PlainTerminal, TheSetupScreenHasAnAsciiFrameAndOnlyTheFocusedFieldInReverse) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), Plain(program_ + " INT=YES"));
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();

  // The CP437 screen, then each cell as its ASCII stand-in between its neighbours.
  std::vector<std::string> cp437(25, std::string(80, ' '));
  auto place = [&](int row, int col, const std::string& text) {
    cp437[row - 1].replace(static_cast<std::size_t>(col - 1), text.size(), text);
  };
  for (const Placed& p : SetupScreenLayout()) place(p.row, p.col, p.text);
  place(6, 9, dir.str());
  place(19, 29, "\x07");  // the mark of the chosen Yes
  const std::vector<std::u32string> rows = pane.Rows();
  for (int row = 1; row <= 25; ++row) {
    std::string want;
    const std::string& r = cp437[row - 1];
    for (std::size_t c = 0; c < r.size(); ++c) {
      unsigned char left = c > 0 ? static_cast<unsigned char>(r[c - 1]) : ' ';
      unsigned char right = c + 1 < r.size() ? static_cast<unsigned char>(r[c + 1]) : ' ';
      want += AsciiFor(static_cast<unsigned char>(r[c]), left, right);
    }
    EXPECT_EQ(Utf8(rows[row - 1]), want) << "row " << row;
  }
  EXPECT_EQ(Utf8(rows[0]), "+" + std::string(78, '-') + "+");
  EXPECT_EQ(pane.Text().find('#'), std::string::npos) << "no block drawn as a hash mark";

  // Field by field, Tab moves the one reverse-video element.
  const std::vector<std::tuple<int, int, int>> focus = {{6, 9, 60},  {9, 9, 63},  {13, 9, 64},
                                                        {19, 30, 3}, {22, 24, 5}, {22, 48, 9}};
  for (std::size_t i = 0; i < focus.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1));
    if (i > 0) pane.Keys({"Tab"});
    std::string seen;
    EXPECT_TRUE(WaitForReverse(pane, Marked({focus[i]}), &seen)) << seen;
  }
  pane.Keys({"Enter"});  // Cancel
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
}

// A window over the set-up screen holds the only focus: the screen's own
// field is no longer shown chosen while a box or the picker waits, and is
// again once it is back.
TEST_F(PlainTerminal, AWindowOverTheSetupScreenHoldsTheOnlyFocus) {
  TempDir dir;
  TmuxPane pane(tmux_, dir.str(), Plain(program_ + " INT=YES"));
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  std::string seen;

  pane.Keys({"Tab"});
  ASSERT_TRUE(WaitForReverse(pane, Marked({{9, 9, 63}}), &seen)) << seen;
  pane.Keys({"F5"});
  ASSERT_TRUE(pane.WaitFor("File Mask:")) << pane.Text();
  EXPECT_TRUE(WaitForReverse(pane, Marked({{8, 42, 12}}), &seen))
      << "only the picker's mask field:\n"
      << seen;
  pane.Keys({"M-c"});
  EXPECT_TRUE(WaitForReverse(pane, Marked({{9, 9, 63}}), &seen)) << seen;

  pane.Keys({"BTab"});
  ASSERT_TRUE(WaitForReverse(pane, Marked({{6, 9, 60}}), &seen)) << seen;
  pane.Keys({"C-u"});
  pane.Type("NOSUCH");
  pane.Keys({"C-r"});
  ASSERT_TRUE(pane.WaitFor("SEARCH DIRECTORY NOT FOUND")) << pane.Text();
  EXPECT_TRUE(WaitForReverse(pane, Marked({{15, 37, 7}}), &seen)) << "only the box's Ok:\n" << seen;
  pane.Keys({"Enter"});
  EXPECT_TRUE(WaitForReverse(pane, Marked({{6, 9, 60}}), &seen)) << seen;
  pane.Keys({"C-x"});
  ASSERT_TRUE(pane.WaitFor("EXIT=0")) << pane.Text();
  ExpectSaneTerminal(pane);
}

// The rows of a framed box joined into one text: the frame and the blanks
// at the ends of each row left out.
std::string BoxText(const std::vector<std::u32string>& rows) {
  std::string all;
  for (const auto& r : rows) {
    std::string line = Utf8(r);
    std::size_t first = line.find_first_not_of(" |+-");
    std::size_t last = line.find_last_not_of(" |+-");
    if (first == std::string::npos) continue;
    all += (all.empty() ? "" : " ") + line.substr(first, last - first + 1);
  }
  return all;
}

TEST_F(PlainTerminal, TheStopDialogShowsTheChosenButtonAndNamesTheHostPathAndDriveSetting) {
  TempDir dir;
  WriteFile(dir / "UPLOAD.ZZZ", "not an archive");
  // C: is the test directory, which has no PCB\MAIN for the starting export file.
  TmuxPane pane(tmux_, dir.str(), Plain("env DRIVE_C=" + dir.str() + " " + program_ + " INT=YES"));
  ASSERT_TRUE(pane.WaitFor("Use Smart Directories?")) << pane.Text();
  pane.Keys({"C-r"});  // Ctrl+Enter's alternative: run
  ASSERT_TRUE(pane.WaitFor("End program")) << pane.Text();
  EXPECT_NE(BoxText(pane.Rows())
                .find("File : C:\\PCB\\MAIN\\PRIVATE. Error: 3 - Path not found: " + dir.str() +
                      "/PCB/MAIN/PRIVATE (DRIVE_C maps C: to " + dir.str() + ")"),
            std::string::npos)
      << pane.Text();

  auto button = [&](const std::string& label) {
    const auto rows = pane.Rows();
    for (int row = 1; row <= 25; ++row) {
      std::string text = Utf8(rows[row - 1]);
      auto at = text.find(label);
      if (at != std::string::npos)
        return std::tuple<int, int, int>{row, static_cast<int>(at) + 1,
                                         static_cast<int>(label.size())};
    }
    return std::tuple<int, int, int>{1, 1, 0};
  };
  const auto go_on = button(" Go on |");
  const auto end = button(" End program |");
  ASSERT_GT(std::get<2>(go_on), 0) << pane.Text();
  std::string seen;
  EXPECT_TRUE(WaitForReverse(pane, Marked({go_on}), &seen)) << "Go on first\n" << seen;
  pane.Keys({"Tab"});
  EXPECT_TRUE(WaitForReverse(pane, Marked({end}), &seen)) << "End program after Tab\n" << seen;
  pane.Keys({"Enter"});  // ends the program, as the screen says it will
  ASSERT_TRUE(pane.WaitFor("EXIT=1")) << pane.Text();
  ExpectSaneTerminal(pane);
}

}  // namespace
}  // namespace dz
