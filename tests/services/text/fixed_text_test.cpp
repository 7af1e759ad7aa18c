#include "services/text/fixed_text.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(FixedText, FitCutsOrPads) {
  EXPECT_EQ(Fit("ABCDEF", 3), "ABC");
  EXPECT_EQ(Fit("AB", 4), "AB  ");
  EXPECT_EQ(FitZ("ABCDEF", 4), "ABC");
}

TEST(FixedText, TrimRightTakesOffTrailingBlanksOnly) {
  const std::string sixteen(16, ' ');
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"", ""},
      {"        ", ""},
      {sixteen + " ", ""},
      {"A" + sixteen, "A"},
      {"ABCDEFGH" + sixteen, "ABCDEFGH"},
      {"ABCDEFG " + sixteen, "ABCDEFG"},
      {" A B       C" + sixteen + "   ", " A B       C"},
      {"ABCDEFGHIJK", "ABCDEFGHIJK"},
      {"TAB\t" + sixteen + "\t", "TAB\t" + sixteen + "\t"},  // only blanks go
      {std::string("NUL") + '\0' + "        ", std::string("NUL") + '\0'},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimRight(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(FixedText, ComparisonsIgnoreTrailingBlanksOnly) {
  EXPECT_TRUE(SameText("FOO   ", "FOO"));
  EXPECT_FALSE(SameText(" FOO", "FOO"));
  EXPECT_FALSE(SameText("foo", "FOO"));
  EXPECT_LT(CompareText("AB", "AB!"), 0);
  EXPECT_GT(CompareText("AB C", "AB"), 0);
  EXPECT_EQ(CompareText("A.ZIP  ", "A.ZIP"), 0);
  // Character-code order: bytes above 127 sort after ASCII.
  EXPECT_LT(CompareText("Z", "\x80"), 0);
}

TEST(FixedText, UpperCasingChangesOnlyAtoZ) { EXPECT_EQ(UpperAZ("abz{\x81}"), "ABZ{\x81}"); }

TEST(FixedText, CaseBlindComparisonsFoldOnlyAToZ) {
  struct Case {
    std::string_view a, b;
    bool equal, starts;  // EqualIgnoringCase(a, b), StartsWithIgnoringCase(a, b)
  } cases[] = {
      {"FILE_ID.DIZ", "file_id.diz", true, true},
      {"Readme.1st", "README.1ST", true, true},
      {"", "", true, true},
      {"README", "READ", false, true},
      {"READ", "README", false, false},
      {"OFF ", "off", false, true},      // a trailing blank counts
      {"\x81x", "\x9Ax", false, false},  // CP437's u-umlaut is not upper-cased
      {"A[B", "a{b", false, false},      // nor are the bytes beside the letters
      {"a@z", "A@Z", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(StartsWithIgnoringCase(c.a, c.b), c.starts) << c.a << " / " << c.b;
  }
}

TEST(FixedText, FindCountsFromOne) {
  EXPECT_EQ(FindText("HELLO", "L"), 3u);
  EXPECT_EQ(FindText("HELLO", "X"), 0u);
  EXPECT_EQ(FindText("HELLO", "H"), 1u);
}

TEST(FixedText, Pictures) {
  EXPECT_EQ(PictureN3(5), "  5");
  EXPECT_EQ(PictureN3(255), "255");
  EXPECT_EQ(PictureN9(0), "        0");
  EXPECT_EQ(PictureN9(999999999), "999999999");
  EXPECT_EQ(PictureN9(1000000000), "1000000000");
  EXPECT_EQ(PictureD1(1994, 1, 1), "01/01/94");
  EXPECT_EQ(PictureD1(2000, 12, 31), "12/31/00");
}

TEST(FixedText, TextToNumberReadsLeadingDigits) {
  EXPECT_EQ(TextToNumber("300"), 300);
  EXPECT_EQ(TextToNumber("  42abc"), 42);
  EXPECT_EQ(TextToNumber("abc"), 0);
  EXPECT_EQ(TextToNumber(""), 0);
  EXPECT_EQ(TextToNumber("-3"), -3);
}

TEST(FixedText, ColumnsAreOneBasedAndBlankFilled) {
  EXPECT_EQ(Columns("ABCDEF", 2, 4), "BCD");
  EXPECT_EQ(Columns("AB", 2, 5), "B   ");
}

}  // namespace
}  // namespace dz
