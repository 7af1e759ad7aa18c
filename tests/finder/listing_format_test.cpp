// Listing lines written through the real text file, compared byte for byte.
#include "finder/listing_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Writes with `write` into a fresh listing and returns the bytes on disk.
template <typename WriteFn>
std::string Written(WriteFn write) {
  TempDir dir;
  std::string path = (dir / "UPLOADS.DIR").string();
  {
    TextFile listing(kListingWidth);
    Status s = listing.Create(path, ShareMode::FromDosCode(0x22));
    // EXPECT is used here because ASSERT needs a function returning void; after a failure the
    // bytes are still returned, so the caller's comparison reports them too.
    EXPECT_TRUE(s.ok()) << s.text();
    Status w = write(listing);
    EXPECT_TRUE(w.ok()) << w.text();
  }
  // The inner block has ended the TextFile's life by now, so nothing can still be held in the
  // object when the bytes are read. The temporary directory must outlive this read.
  return ReadFile(path);
}

// The expected text is the exact content on disk: CR LF ends each line, and the blanks that Fit
// adds after a description are gone.
struct EntryCase {
  const char* what;
  FileEntry file;
  DescriptionLines lines;
  std::string expected;
};

// The name takes columns 1 to 12, the size 13 to 21, the date 24 to 31 and the text starts at 34.
// A continuation has its bar in column 32 and its text at 34 too, so a full line of 46 ends in
// column 79. WriteEntry removes the blanks in front of each description line, not just the first.
TEST(ListingFormat, WritesEntriesInTheListingColumns) {
  const std::vector<EntryCase> cases = {
      {"one line",
       {"FOO.ZIP", 12345},
       {Fit("Great tool", 46)},
       "FOO.ZIP         12345  01-01-94  Great tool\r\n"},
      {"empty file",
       {"EMPTY.TXT", 0},
       {Fit("Nothing", 46)},
       "EMPTY.TXT           0  01-01-94  Nothing\r\n"},
      {"nine digits fill the size field",
       {"BIG.ARJ", 999999999},
       {Fit("Big", 46)},
       "BIG.ARJ     999999999  01-01-94  Big\r\n"},
      {"ten digits take column 22",
       {"HUGE.ZIP", 1000000000},
       {Fit("Huge", 46)},
       "HUGE.ZIP    1000000000 01-01-94  Huge\r\n"},
      {"eleven digits are shown in K",
       {"HUGER.ZIP", 10000000000},
       {Fit("Huger", 46)},
       "HUGER.ZIP     9765625K 01-01-94  Huger\r\n"},
      {"three lines",
       {"TOOLS.LZH", 42},
       {Fit("First", 46), Fit("Second", 46), Fit("Third", 46)},
       "TOOLS.LZH          42  01-01-94  First\r\n"
       "                               | Second\r\n"
       "                               | Third\r\n"},
      {"leading blanks removed",
       {"A.ZIP", 7},
       {Fit("   indented", 46), Fit("  more", 46)},
       "A.ZIP               7  01-01-94  indented\r\n"
       "                               | more\r\n"},
      {"a full 46-column line",
       {"B.ZIP", 1},
       {std::string(46, 'x')},
       "B.ZIP               1  01-01-94  " + std::string(46, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    // A fresh file for each case means the bytes hold this entry and nothing from the case before
    // it.
    std::string bytes = Written([&](TextFile& listing) {
      return WriteEntry(listing, PrepareFirstLine(c.file, "01/01/94"), c.lines);
    });
    EXPECT_EQ(bytes, c.expected) << c.what;
  }
}

// ToLine gives the padded record of 80 columns, unlike the trimmed line on disk. With no
// description yet, the bar and text columns 32 to 80 are 49 blanks.
TEST(ListingFormat, PlacesTheFieldsAtTheirColumns) {
  std::string line = PrepareFirstLine({"FOO.ZIP", 12345}, "01/01/94").ToLine();
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(Columns(line, 1, 12), "FOO.ZIP     ");
  EXPECT_EQ(Columns(line, 13, 21), "    12345");
  EXPECT_EQ(Columns(line, 22, 23), "  ");
  EXPECT_EQ(Columns(line, 24, 31), "01-01-94");
  EXPECT_EQ(Columns(line, 32, 80), std::string(49, ' '));
}

// Ten digits may run into column 22, but a larger size is divided by 1024, rounding up, until nine
// digits and a unit letter suffice. 10000000000 is exactly 9765625K. 1024 * 999999999 + 1 rounds
// up to 1000000000K, one digit too many, and then to 976563M from 976562.5. INT64_MAX still has
// ten digits in G and ends as 8388608T. A negative size shows as 0.
TEST(ListingFormat, KeepsTheDateInColumns24To31WhateverTheSize) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "        0  12-31-99"},           {999999999, "999999999  12-31-99"},
      {1000000000, "1000000000 12-31-99"},  {9999999999, "9999999999 12-31-99"},
      {10000000000, "  9765625K 12-31-99"}, {1024LL * 999999999 + 1, "   976563M 12-31-99"},
      {INT64_MAX, "  8388608T 12-31-99"},   {-5, "        0  12-31-99"},
  };
  for (const auto& [size, shown] : cases) EXPECT_EQ(SizeAndDate(size, "12/31/99"), shown) << size;
}

// This writer takes the file and the slashed date directly, so it has to turn the slashes into
// dashes and supply the placeholder text itself.
TEST(ListingFormat, ShowsANotFoundEntryAsOneLine) {
  std::string bytes = Written([](TextFile& listing) {
    return WriteNotFoundEntry(listing, {"BAR.TXT", 1234}, "03/01/93");
  });
  EXPECT_EQ(bytes, "BAR.TXT          1234  03-01-93  ** Description Not Found **\r\n");
}

// The blank of " lead" survives as a third one after the date, where WriteEntry would have removed
// it.
TEST(ListingFormat, WritesRedirectedLinesAsTheyStand) {
  std::string bytes = Written([](TextFile& listing) {
    return WriteRedirectedEntry(listing, PrepareFirstLine({"A.ZIP", 7}, "01/01/94"),
                                {Fit(" lead", 46), Fit("  two", 46)});
  });
  EXPECT_EQ(bytes,
            "A.ZIP               7  01-01-94   lead\r\n"
            "                               |   two\r\n");
}

// Without description lines not even the name and size are written, yet the status is ok, since
// Written expects that.
TEST(ListingFormat, WritesNothingForAnEmptyDescription) {
  std::string bytes = Written([](TextFile& listing) {
    return WriteEntry(listing, PrepareFirstLine({"A.ZIP", 7}, "01/01/94"), {});
  });
  EXPECT_EQ(bytes, "");
}

TEST(ListingFormat, HandsBackTheStatusOfAFailedAppend) {
  TempDir dir;
  std::string path = (dir / "L.DIR").string();
  testing::WriteFile(path, "OLD.ZIP              1  01-01-94  Old\r\n");
  TextFile read_only(kListingWidth);
  ASSERT_TRUE(read_only.Open(path, ShareMode::FromDosCode(0x20)).ok());
  ListingRecord first = PrepareFirstLine({"NEW.ZIP", 2}, "01/01/94");
  EXPECT_FALSE(WriteEntry(read_only, first, {Fit("a", 46), Fit("b", 46)}).ok());
  EXPECT_FALSE(WriteRedirectedEntry(read_only, first, {Fit("a", 46)}).ok());
  EXPECT_FALSE(WriteNotFoundEntry(read_only, {"NEW.ZIP", 2}, "01/01/94").ok());
  // The three refused writers must leave the old line byte for byte, with no part of a new entry
  // behind it.
  EXPECT_EQ(ReadFile(path), "OLD.ZIP              1  01-01-94  Old\r\n");

  // A TextFile that was never opened is a different failure from a read-only one, so its exact
  // code is checked.
  TextFile closed(kListingWidth);
  EXPECT_EQ(WriteEntry(closed, first, {Fit("a", 46)}).code(), err::kNotOpen);
}

// The reader must get back the fields that went in, although the line on disk lost its trailing
// blanks. The writing object is gone before the file is opened again.
TEST(ListingFormat, ReadsBackTheRecordItWrote) {
  TempDir dir;
  std::string path = (dir / "L.DIR").string();
  ListingRecord first = PrepareFirstLine({"FOO.ZIP", 12345}, "01/01/94");
  {
    TextFile listing(kListingWidth);
    ASSERT_TRUE(listing.Create(path, ShareMode::FromDosCode(0x22)).ok());
    ASSERT_TRUE(WriteEntry(listing, first, {Fit("Short", 46), Fit("Next", 46)}).ok());
  }
  TextFile listing(kListingWidth);
  ASSERT_TRUE(listing.Open(path, ShareMode::FromDosCode(0x20)).ok());
  std::string record;
  ASSERT_TRUE(listing.ReadNext(record).ok());
  ListingRecord r = ListingRecord::FromLine(record);
  EXPECT_EQ(r.filename, "FOO.ZIP     ");
  EXPECT_EQ(r.size_and_date, first.size_and_date);
  EXPECT_EQ(r.pipe, ' ');
  // The description field is 47 wide, columns 34 to 80, one more than the 46 that the writers are
  // given.
  EXPECT_EQ(r.description, Fit("Short", 47));
  EXPECT_EQ(r.ToLine(), record);
  ASSERT_TRUE(listing.ReadNext(record).ok());
  r = ListingRecord::FromLine(record);
  // A continuation is known by its bar and by blank name, size and date fields.
  EXPECT_EQ(r.pipe, '|');
  EXPECT_TRUE(IsBlank(r.filename));
  EXPECT_TRUE(IsBlank(r.size_and_date));
  EXPECT_EQ(r.description, Fit("Next", 47));
}

TEST(ListingFormat, RecognisesAnEntrysFirstLine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"FOO.ZIP      12345  01-01-94  Great tool", true},
      {"foo.zip      12345  01-01-94  lower case is a first line", true},
      {"!BANG.ZIP", true},
      {"_UNDER.ZIP", true},
      {"README       12345  01-01-94  no dot", false},
      {"%FOO.ZIP     12345  01-01-94  percent", false},
      {"                               | continuation", false},
      {"", false},
      {" FOO.ZIP     leading blank", false},
      {"{X.ZIP", false},
      {"`X.ZIP", false},
      {"\x81X.ZIP", false},
      {"\x1FX.ZIP", false},
      {"------------------------------------", false},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(IsEntryFirstLine(ListingRecord::FromLine(line)), expected) << "[" << line << "]";
}

// Both placeholder texts count, the one for a missing and the one for a removed description; a
// real description that merely starts with an asterisk does not.
TEST(ListingFormat, TellsPlaceholderEntries) {
  EXPECT_TRUE(IsPlaceholder(
      ListingRecord::FromLine("FOO.ZIP         12345  01-01-94  ** Description Not Found **")));
  EXPECT_TRUE(IsPlaceholder(
      ListingRecord::FromLine("FOO.ZIP         12345  01-01-94  ** Description Removed **")));
  EXPECT_FALSE(
      IsPlaceholder(ListingRecord::FromLine("FOO.ZIP         12345  01-01-94  *Great* tool")));
}

}  // namespace
}  // namespace dz
