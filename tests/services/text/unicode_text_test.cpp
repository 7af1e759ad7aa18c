#include "services/text/unicode_text.h"

#include <gtest/gtest.h>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

TEST(UnicodeText, DetectsByMarkOrByValidUtf8WithHighBytes) {
  struct Case {
    std::string in;
    TextEncoding encoding;
    std::size_t bom;
  } cases[] = {
      {"plain ASCII", TextEncoding::kCp437, 0},
      {"caf\xC3\xA9", TextEncoding::kUtf8, 0},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       TextEncoding::kUtf8, 3},
      {"\xEF\xBB\xBF"
       "ascii",
       TextEncoding::kCp437, 3},
      {"\xEF\xBB\xBF"
       "caf\x82",
       TextEncoding::kCp437, 3},
      {"caf\x82 \xB0\xB1\xB2", TextEncoding::kCp437, 0},
      {"\xC0\xAF overlong", TextEncoding::kCp437, 0},
      {"\xED\xA0\x80 surrogate", TextEncoding::kCp437, 0},
      {"cut at the cap \xE2\x80", TextEncoding::kUtf8, 0},
      {testing::Utf16WithMark(u"hi", true), TextEncoding::kUtf16Le, 2},
      {testing::Utf16WithMark(u"hi", false), TextEncoding::kUtf16Be, 2},
  };
  for (const Case& c : cases) {
    DetectedEncoding d = DetectEncoding(c.in);
    EXPECT_EQ(d.encoding, c.encoding) << ::testing::PrintToString(c.in);
    EXPECT_EQ(d.bom_size, c.bom) << ::testing::PrintToString(c.in);
  }
}

TEST(UnicodeText, WritesCp437ExactlyWhereItCanAndTransliteratesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      // Box drawing, shading, accented letters and symbols CP437 has.
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93",
       "\xC9\xCD\xBB \xB0\xB1\xB2"},
      {"caf\xC3\xA9 \xC3\xBC\xC3\xB1 \xC2\xBD \xC2\xB0 \xCF\x80",
       "caf\x82 \x81\xA4 \xAB \xF8 \xE3"},
      // Quotes, dashes (glibc writes an em dash as two), ellipsis.
      {"\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 a\xE2\x80\x93"
       "b\xE2\x80\x94"
       "c\xE2\x80\xA6",
       "\"Hi\" 'x' a-b--c..."},
      // Letters CP437 lacks: their base letter.
      {"\xC5\x91 \xC5\x82 \xC5\xBD\xC4\x8D", "o l Zc"},
      // Nothing to write it with.
      {"\xE6\x97\xA5 \xF0\x9F\x98\x80", "? ?"},
      {testing::Utf16WithMark(u"Gr\u00FC\u00DFe \u2500\u2502 \U0001F600", true),
       "Gr\x81\xE1"
       "e \xC4\xB3 ?"},
      {testing::Utf16WithMark(u"Gr\u00FC\u00DFe", false),
       "Gr\x81\xE1"
       "e"},
      {"plain \x82\xB0", "plain \x82\xB0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeToCp437(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(UnicodeText, MalformedUtf16BecomesAQuestionMarkAndAnOddLastByteGoes) {
  std::string lone =
      testing::Utf16WithMark(u"a", true) + std::string("\x00\xD8", 2) + std::string("b\0", 2) + "c";
  EXPECT_EQ(DecodeToCp437(lone), "a?b");
}

}  // namespace
}  // namespace dz
