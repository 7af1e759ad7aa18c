// The one message box with the scripted backend: the lines, frame and colours
// as the operator sees them, Esc as Ok, and the headless form.
#include "services/forms/message_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/testing/scripted_session.h"

namespace dz {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The box is 9 x 53, centred: rows 9-17, columns 14-66 of the screen.
constexpr int kBoxTop = 9;
constexpr int kBoxLeft = 14;

using Session = testing::ScriptedSession;

std::string Blank45() { return std::string(kMessageLineWidth, ' '); }

// Notes the colour of the box's first line each time a key is taken.
class ColourProbe : public ScriptedBackend {
 public:
  Event WaitEvent() override {
    colours.push_back(shown().at(kBoxTop + 2, kBoxLeft + 4).attr);
    return ScriptedBackend::WaitEvent();
  }
  std::vector<Attr> colours;
};

TEST(MessageBoxTest, ShowsTheThreeLinesInTheDefaultColoursAndRestoresWhatLayUnder) {
  auto probe_owner = std::make_unique<ColourProbe>();
  ColourProbe* probe = probe_owner.get();
  Session s(std::move(probe_owner));
  const std::vector<std::string> before = s.forms->screen().Rows();
  s.backend->Push(key::kEnter);
  ShowMessageBox(*s.forms, {"      Data file mismatch", " Try again with the correct file",
                            "   Press OK to return to DOS"});
  EXPECT_EQ(s.backend->keys_left(), 0u);

  ASSERT_EQ(s.backend->seen_at_key().size(), 1u);
  const std::vector<std::string>& shown = s.backend->seen_at_key()[0];
  auto at = [&](int box_row, int box_col, std::size_t n) {
    return shown[static_cast<std::size_t>(kBoxTop + box_row - 2)].substr(
        static_cast<std::size_t>(kBoxLeft + box_col - 2), n);
  };
  EXPECT_EQ(at(3, 5, 45), Fit("      Data file mismatch", 45));
  EXPECT_EQ(at(4, 5, 45), Fit(" Try again with the correct file", 45));
  EXPECT_EQ(at(5, 5, 45), Fit("   Press OK to return to DOS", 45));
  EXPECT_THAT(at(7, 24, 8), ::testing::HasSubstr("Ok"));
  // The frame: full blocks at the sides, half blocks along top and bottom.
  EXPECT_EQ(at(1, 1, 1), "\xDB");
  EXPECT_EQ(at(1, 2, 1), "\xDF");
  EXPECT_EQ(at(9, 2, 1), "\xDC");
  EXPECT_EQ(at(5, 53, 1), "\xDB");
  EXPECT_EQ(shown[kBoxTop - 2].substr(0, kBoxLeft - 1), std::string(kBoxLeft - 1, ' '));
  // The box is drawn in the service's default colours; the program's style
  // is in force again afterwards.
  EXPECT_THAT(probe->colours, ElementsAre(Palette::Default()[Style::kDisplay]));
  EXPECT_NE(Palette::Default()[Style::kDisplay], Palette::Program()[Style::kDisplay]);
  EXPECT_EQ(s.forms->palette()[Style::kDisplay], Palette::Program()[Style::kDisplay]);
  // What lay under the box is back.
  EXPECT_EQ(s.forms->screen().Rows(), before);
}

TEST(MessageBoxTest, EscClosesTheBoxAsOkDoes) {
  Session s(/*headless=*/false);
  s.backend->Push(key::kEsc);
  ShowMessageBox(*s.forms, {"x", "", ""});
  EXPECT_EQ(s.backend->keys_left(), 0u);
}

TEST(MessageBoxTest, UnfilledLinesShowBlankAndLongLinesAreCutTo45) {
  Session s(/*headless=*/false);
  s.backend->Push(key::kEnter);
  ShowMessageBox(*s.forms, {"", std::string(50, 'L'), ""});
  const std::vector<std::string>& shown = s.backend->seen_at_key().at(0);
  EXPECT_EQ(shown[kBoxTop + 1].substr(kBoxLeft + 3, 45), Blank45());
  EXPECT_EQ(shown[kBoxTop + 2].substr(kBoxLeft + 3, 46), std::string(45, 'L') + " ");
}

TEST(MessageBoxTest, HeadlessPrintsTheLinesToStandardErrorAndGoesOn) {
  Session s(/*headless=*/true);
  ShowMessageBox(*s.forms, {"   Key file is invalid", "", "Press OK to rebuild keyfile"});
  EXPECT_THAT(s.backend->err_lines(),
              ElementsAre("   Key file is invalid", "Press OK to rebuild keyfile"));
  EXPECT_THAT(s.backend->out_lines(), IsEmpty());
}

TEST(MessageBoxTest, KeepsTheKeyCodeInForceBeforeTheBox) {
  Session s(/*headless=*/false);
  s.forms->SetKeyCode(key::kF5);
  s.backend->Push(key::kEnter);
  ShowMessageBox(*s.forms, {"x", "", ""});
  EXPECT_EQ(s.forms->key_code(), key::kF5);
}

}  // namespace
}  // namespace dz
