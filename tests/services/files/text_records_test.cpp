// Records read from memory are exactly the records TextFile reads from a file
// of the same bytes, line ends, Ctrl-Z and long lines included.
#include "services/files/text_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/files/text_file.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Checks that TextRecords, working on bytes in memory, splits them just as TextFile splits a file.
// FromFile supplies the expected side: it writes the bytes to a temporary file and reads it to the
// end, so no record is listed by hand and a change in TextFile's rules shows up here as a
// difference. The second test steps through a TextRecordReader record by record.
std::vector<std::string> FromFile(const std::string& bytes, std::size_t width) {
  TempDir dir;
  WriteFile(dir / "T.TXT", bytes);
  TextFile file(width);
  EXPECT_TRUE(file.Open((dir / "T.TXT").string(), ShareMode::FromDosCode(0x22)).ok());
  std::vector<std::string> records;
  std::string record;
  while (!file.AtEnd() && file.ReadNext(record).ok()) records.push_back(record);
  return records;
}

TEST(TextRecordsTest, GiveTheRecordsTextFileReadsFromTheSameBytes) {
  const std::string long_line(200, 'x');
  // The entry with the NUL passes its length of 6, since a string built from the bare literal
  // would stop at the first byte.
  const std::vector<std::string> inputs = {
      "",
      "one",
      "one\r\ntwo\r\n",
      "one\ntwo",
      "one\r\n\r\n\r\nfour\n",
      "\n\n",
      "\r\n",
      "a\rb\r\n",
      "cr at end\r",
      "mark\x1A",
      "line\r\n\x1A"
      "after the mark\r\n",
      "\x1A",
      "mid\x1Aline\r\n",
      long_line + "\r\nnext\r\n",
      long_line,
      long_line + "\r",
      std::string(91, 'y') + "\r\n",
      std::string(92, 'y') + "\r\n",
      std::string(93, 'y') + "\r\n",
      std::string("\0bin\xFF\xB0", 6) + "\n",
      "  leading blanks\ttab\r\n",
  };
  // At width 92 the lines of 91, 92 and 93 characters fall just below, on and just over the limit.
  for (std::size_t width : {std::size_t{92}, std::size_t{5}}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE("width " + std::to_string(width) + ", input of " + std::to_string(input.size()) +
                   " bytes: " + input.substr(0, 30));
      EXPECT_EQ(TextRecords(input, width), FromFile(input, width));
    }
  }
}

TEST(TextRecordsTest, ReaderStopsAtTheEndAndReportsIt) {
  // The literal is split after \x1A because the c would otherwise be read as another hex digit.
  TextRecordReader reader(
      "a\r\nb\r\n\x1A"
      "c\r\n",
      3);
  std::string record;
  EXPECT_FALSE(reader.AtEnd());
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(record, "a  ");
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(record, "b  ");
  // Bytes still follow the Ctrl-Z, but they do not count.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Next(record));
  EXPECT_EQ(record, "   ");
}

}  // namespace
}  // namespace dz
