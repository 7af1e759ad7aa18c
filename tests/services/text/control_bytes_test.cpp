/*
 * Checks the cleaning of raw text down to printable bytes and line feeds, first on a table of
 * exact results and then on a sweep over the byte values. Tabs become blanks up to the next
 * multiple of eight columns, and escape sequences vanish whole, even when cut short.
 */
#include "services/text/control_bytes.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

struct Case {
  std::string_view in;
  std::string_view out;
  // Column, counted from 0, where the text starts: with 3, "ab" ends at column 5, so the tab gives
  // three blanks to reach 8.
  std::size_t first_column = 0;
};

TEST(ControlBytes, LeavesOnlyPrintableBytesAndLineFeeds) {
  const Case cases[] = {
      {"one\rtwo\rthree", "one\ntwo\nthree"},
      {"one\ntwo\r\nthree\n\rfour", "one\ntwo\nthree\n\nfour"},
      {"a\tb", "a       b"},
      {"abcdefg\tb", "abcdefg b"},
      {"abcdefgh\tb", "abcdefgh        b"},
      {"x\ty\n\tz", "x       y\n        z"},
      {"ab\tc", "ab   c", 3},
      {std::string_view("N\0U\bL\fL\x7f", 9), "NULL"},
      {"\x1b[1;33mHello\x1b[0m", "Hello"},
      {"\x1b[2J\x1b[10;20HAt\x1b[K", "At"},
      {"\x1b"
       "7saved\x1b"
       "8",
       "saved"},
      {"\x1b"
       "cReset",
       "Reset"},
      {"cut \x1b[1;3", "cut "},
      {"cut \x1b", "cut "},
      {"broken \x1b[12\nnext", "broken \nnext"},
      {"esc\x1b\rline", "esc\nline"},
      {"\x03"
       "1Red\x03"
       "7 text\x03",
       "Red text"},
      {"art \xb0\xb1\xb2\xdb caf\x82", "art \xb0\xb1\xb2\xdb caf\x82"},
      {"text\r\n\x1arest", "text\n"},
      {"\x1a", ""},
      {"mid\x1aline", "midline"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanControlBytes(c.in, c.first_column), c.out)
        << "input: " << ::testing::PrintToString(std::string(c.in));
  }
}

TEST(ControlBytes, NoByteBelow32ButLineFeedSurvivesAnyInput) {
  // Byte 26 can end the text at the start of a line, which would leave the later bytes untested,
  // so 'z' takes its place.
  std::string every;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b == 26 ? 'z' : b));
  for (char c : CleanControlBytes(every)) {
    // A plain char may be signed, and bytes above 127 would then compare as negative and fail the
    // test.
    const unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u == '\n' || (u >= 32 && u != 127)) << static_cast<int>(u);
  }
}

}  // namespace
}  // namespace dz
