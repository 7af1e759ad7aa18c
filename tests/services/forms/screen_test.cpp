// The screen model and the code page 437 tables.

#include "services/forms/screen.h"

#include <gtest/gtest.h>

#include <memory>

#include "services/forms/backend.h"
#include "services/forms/cp437.h"
#include "services/forms/forms.h"

namespace dz {
namespace {

TEST(Screen, ScrollUpMovesOnlyTheRectangleAndBlanksTheFreedRow) {
  Screen s;
  for (int row = 1; row <= 25; ++row) s.Write(row, 1, "row " + std::to_string(row), 7);
  s.Write(2, 79, "XY", 7);
  s.ScrollUp(Rect{2, 1, 23, 78}, 1, 0x17);
  EXPECT_EQ(s.RowText(1).substr(0, 5), "row 1");
  EXPECT_EQ(s.RowText(2).substr(0, 5), "row 3");
  EXPECT_EQ(s.RowText(22).substr(0, 6), "row 23");
  EXPECT_EQ(s.RowText(23), std::string(78, ' ') + "  ");
  EXPECT_EQ(s.at(23, 1).attr, 0x17);
  EXPECT_EQ(s.RowText(24).substr(0, 6), "row 24");
  EXPECT_EQ(s.RowText(2).substr(78), "XY") << "columns outside the rectangle stay";
}

TEST(Screen, WritesAreClippedAtTheEdges) {
  Screen s;
  s.Write(25, 78, "ABCDEF", 7);
  EXPECT_EQ(s.RowText(25).substr(77), "ABC");
  s.Write(26, 1, "nowhere", 7);
  s.Write(1, 0, "xy", 7);
  EXPECT_EQ(s.RowText(1).substr(0, 2), "y ");
}

TEST(Screen, DirtyRowsAreTracked) {
  Screen s;
  s.MarkClean();
  s.Write(3, 1, " ", 7);  // unchanged cell
  EXPECT_FALSE(s.row_dirty(3));
  s.Write(3, 1, "x", 7);
  EXPECT_TRUE(s.row_dirty(3));
  EXPECT_FALSE(s.row_dirty(4));
}

TEST(Forms, ClearAndScrollWithAllZeroMeanTheWholeScreen) {
  Forms forms(std::make_unique<ScriptedBackend>());
  forms.Write(1, 1, "top");
  forms.Write(25, 1, "bottom");
  forms.ScrollUp(0, 0, 0, 0);
  EXPECT_EQ(forms.screen().RowText(24).substr(0, 6), "bottom");
  forms.SetColour(0x1F);
  forms.Clear();
  EXPECT_EQ(forms.screen().RowText(24), std::string(80, ' '));
  EXPECT_EQ(forms.screen().at(10, 10).attr, 0x1F);
}

TEST(Cp437, EveryByteHasAGlyphThatLeadsBackToIt) {
  for (int b = 1; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_EQ(UnicodeToCp437(u), b == 0 ? 32 : b) << "byte " << b;
  }
  EXPECT_EQ(Cp437ToUnicode(0xDB), U'\u2588');
  EXPECT_EQ(Cp437ToUnicode(0xDF), U'\u2580');
  EXPECT_EQ(Cp437ToUnicode(0xDC), U'\u2584');
  EXPECT_EQ(Cp437ToUnicode(0xB0), U'\u2591');
  EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 0x82);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1) << "the euro sign is not in code page 437";
}

}  // namespace
}  // namespace dz
