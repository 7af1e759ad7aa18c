// Host names turned into the picker's code page 437 rows, and the marks of
// texts cut to their columns.
#include "picker/picker_names.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(PickerNames, ShowsHostBytesAsCodePage437Glyphs) {
  const struct {
    const char* host;
    const char* shown;
  } cases[] = {
      {"Private Files", "Private Files"},
      {"caf\xC3\xA9", "caf\x82"},          // e acute is 130 in code page 437
      {"\xE2\x96\x88", "\xDB"},            // a full block
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // no glyph in the code page
      {"bad\xFFname", "bad?name"},         // no UTF-8
      {"cut\xC3", "cut?"},                 // a sequence cut short
      {"tab\there", "tab?here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(ShownText(c.host), c.shown);
    EXPECT_EQ(ShownName(c.host), c.shown);
  }
  // In a name a backslash would read as a path, or as the parent "..\\".
  EXPECT_EQ(ShownText("C:\\PCB\\"), "C:\\PCB\\");
  EXPECT_EQ(ShownName("..\\"), "..?");
  EXPECT_EQ(ShownName("a\\b"), "a?b");
}

TEST(PickerNames, CutsWithAVisibleMark) {
  EXPECT_EQ(CutAtEnd("FOURTEEN.CHAR", 14), "FOURTEEN.CHAR");
  EXPECT_EQ(CutAtEnd("Fourteen chars", 14), "Fourteen chars");
  EXPECT_EQ(CutAtEnd("Fifteen chars!!", 14), "Fifteen chars\xAF");
  EXPECT_EQ(CutAtStart("C:\\PCB\\", 30), "C:\\PCB\\");
  EXPECT_EQ(CutAtStart("/home/operator/board/uploads/incoming/", 12), "\xAEs/incoming/");
}

}  // namespace
}  // namespace dz
