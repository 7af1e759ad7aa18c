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

// Each character in UTF-8, UTF-16LE and UTF-16BE, between letters.
TEST(UnicodeText, TypographicPunctuationBecomesItsAsciiLookAlike) {
  struct Case {
    char16_t in;
    std::string out;
  } cases[] = {
      {u'\u2010', "-"},
      {u'\u2011', "-"},
      {u'\u2012', "-"},
      {u'\u2013', "-"},
      {u'\u2014', "-"},
      {u'\u2015', "-"},
      {u'\u2212', "-"},
      {u'\u2018', "'"},
      {u'\u2019', "'"},
      {u'\u201A', "'"},
      {u'\u201B', "'"},
      {u'\u2032', "'"},
      {u'\u201C', "\""},
      {u'\u201D', "\""},
      {u'\u201E', "\""},
      {u'\u201F', "\""},
      {u'\u2033', "\""},
      {u'\u2039', "<"},
      {u'\u203A', ">"},
      {u'\u2026', "..."},
      {u'\u2022', "*"},
      {u'\u2023', "*"},
      {u'\u2043', "*"},
      {u'\u25AA', "*"},
      {u'\u25CF', "*"},
      {u'\u25E6', "*"},
      {u'\u00A0', " "},
      {u'\u2002', " "},
      {u'\u2003', " "},
      {u'\u2007', " "},
      {u'\u2009', " "},
      {u'\u200A', " "},
      {u'\u202F', " "},
      {u'\u205F', " "},
      {u'\u3000', " "},
      {u'\u00AD', ""},
      {u'\u200B', ""},
      {u'\u200D', ""},
      {u'\u2060', ""},
      {u'\uFEFF', ""},
      // Neighbours of the table's entries are iconv's as before.
      {u'\u00AB', "\xAE"},
      {u'\u00B7', "\xFA"},
      {u'\u2122', "(TM)"},
  };
  for (const Case& c : cases) {
    const std::u16string text = std::u16string(u"a") + c.in + u"b";
    const std::string want = "a" + c.out + "b";
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.in)));
    std::string utf8;
    const char32_t u = c.in;
    if (u < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<char>(0x80 | (u & 0x3F))};
    }
    EXPECT_EQ(DecodeToCp437("a" + utf8 + "b"), want) << "UTF-8";
    EXPECT_EQ(DecodeToCp437(testing::Utf16WithMark(text, true)), want) << "UTF-16LE";
    EXPECT_EQ(DecodeToCp437(testing::Utf16WithMark(text, false)), want) << "UTF-16BE";
  }
}

TEST(UnicodeText, PunctuationInALineKeepsTheWordsAroundIt) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Foo \xE2\x80\x94 the tool", "Foo - the tool"},
      {"\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 a\xE2\x80\x93"
       "b\xE2\x80\x94"
       "c\xE2\x80\xA6",
       "\"Hi\" 'x' a-b-c..."},
      {"\xE2\x80\xA2 fast\xC2\xA0\xE2\x80\xA2 small \xC3\xA9t\xC3\xA9", "* fast * small \x82t\x82"},
      // An overlong form of a no-break space is no punctuation.
      {"\xE0\x82\xA0 x", "? x"},
      // Cut off at the end: nothing is made of the part.
      {"end \xE2\x80", "end "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToCp437(c.in, TextEncoding::kUtf8), c.out) << ::testing::PrintToString(c.in);
}

TEST(UnicodeText, MalformedUtf16BecomesAQuestionMarkAndAnOddLastByteGoes) {
  std::string lone =
      testing::Utf16WithMark(u"a", true) + std::string("\x00\xD8", 2) + std::string("b\0", 2) + "c";
  EXPECT_EQ(DecodeToCp437(lone), "a?b");
}

}  // namespace
}  // namespace dz
