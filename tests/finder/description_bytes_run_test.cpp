// End-to-end batch runs over descriptions that hold what a listing must not:
// control bytes, bare line ends, tabs, ANSI escapes, BBS colour codes, UTF-8
// and UTF-16 text, CP437 art. Each case is a FILE_ID.DIZ in a real ZIP
// upload (or a line of a captured listing); the listing the program writes
// is compared line by line, with FILTER on and off, and every line of it
// must keep the 80-column layout and hold no byte below 32.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ReadLines;
using testing::WriteFile;

struct Case {
  const char* what;
  std::string diz;
  std::string filtered;  // the one description line with FILTER on
  std::string unfiltered;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"bare CR", "one\rtwo\rthree", "one two three", "one two three"},
      {"bare LF", "alpha\nbeta", "alpha beta", "alpha beta"},
      {"mixed line ends", "a\r\nb\rc\nd\n\re", "a b c d e", "a b c d e"},
      {"tabs", "x\ty\tz", "x y z", "x       y       z"},
      {"NUL and other controls", std::string("N\0U\bL\fL\a!\x7f", 10), "NULL!", "NULL!"},
      {"SGR", "\x1b[1;33mHello\x1b[0m world", "Hello world", "Hello world"},
      {"cursor moves", "\x1b[2J\x1b[10;5HTop\x1b[A line", "Top line", "Top line"},
      {"ESC and one character",
       "\x1b"
       "7Save\x1b"
       "8 me",
       "Save me", "Save me"},
      {"escape cut off at the end", "Tail \x1b[1;3", "Tail", "Tail"},
      {"pipe codes", "|14Yellow |07grey |24stays", "Yellow grey |24stays",
       "|14Yellow |07grey |24stays"},
      {"@X codes", "@X0FBright @x1ftext", "Bright text", "@X0FBright @x1ftext"},
      {"heart codes",
       "\x03"
       "4Red \x03"
       "1text",
       "Red text", "Red text"},
      {"UTF-8 without mark",
       "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 ok\xE2\x80\xA6",
       "Caf\x82 \"quoted\" - ok...", "Caf\x82 \"quoted\" - ok..."},
      {"UTF-8 with mark", "\xEF\xBB\xBF\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Box \xC3\xBC",
       "Box \x81", "\xC9\xCD\xBB Box \x81"},
      {"UTF-16 LE with mark", testing::Utf16WithMark(u"Gr\u00FC\u00DFe\r\nzwei\u2026", true),
       "Gr\x81"
       "e zwei...",
       "Gr\x81\xE1"
       "e zwei..."},
      {"UTF-16 BE with mark", testing::Utf16WithMark(u"Hello \u00E9t\u00E9\x1b[5m!", false),
       "Hello \x82t\x82!", "Hello \x82t\x82!"},
      {"UTF-8 punctuation",
       "Foo \xE2\x80\x94 the tool \xE2\x80\x94 \xE2\x80\x98"
       "fast\xE2\x80\x99\xC2\xA0\xE2\x80\xA2 small\xE2\x80\xA6",
       "Foo - the tool - 'fast' * small...", "Foo - the tool - 'fast' * small..."},
      {"UTF-16 punctuation",
       testing::Utf16WithMark(u"Foo \u2014 the tool\u00A0\u2022 \u201Cfast\u201D", true),
       "Foo - the tool * \"fast\"", "Foo - the tool * \"fast\""},
      {"CP437 art", "\xB0\xB1\xB2 Art \xDB\xDF", "Art", "\xB0\xB1\xB2 Art \xDB\xDF"},
      {"invalid UTF-8 stays CP437", "caf\x82 \xC3(", "caf\x82(", "caf\x82 \xC3("},
  };
  return cases;
}

// Columns 1-12 a name or blanks, 13-31 size and date or blanks, 32 blank or
// "|", 33 blank, then the description; 80 at most, no control byte.
void ExpectListingLayout(const std::vector<std::string>& listing) {
  for (const std::string& line : listing) {
    EXPECT_LE(line.size(), 80u) << line;
    for (char c : line)
      EXPECT_GE(static_cast<unsigned char>(c), 32) << ::testing::PrintToString(line);
    ASSERT_GE(line.size(), 34u) << line;
    const bool first = !IsBlank(line.substr(0, 12));
    EXPECT_EQ(line[31], first ? ' ' : '|') << line;
    EXPECT_EQ(line[32], ' ') << line;
    if (!first) {
      EXPECT_TRUE(IsBlank(line.substr(0, 31))) << line;
    }
  }
}

class DescriptionBytesRun : public ::testing::TestWithParam<bool> {};

TEST_P(DescriptionBytesRun, NoListingLineHoldsAControlByteWhateverTheUploadHeld) {
  const bool filter = GetParam();
  BatchRun run;
  run.Settings({filter ? "FILTER=ON" : "FILTER=OFF"});
  const std::vector<Case>& cases = Cases();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string name = "D" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP";
    testing::MakeZip(run.up() / name, {{"FILE_ID.DIZ", cases[i].diz}});
    names.push_back(name);
  }
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> listing = ReadLines(run.listing());
  ExpectListingLayout(listing);
  ASSERT_EQ(listing.size(), cases.size()) << r.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(listing[i].substr(0, 12), Fit(names[i], 12));
    EXPECT_EQ(listing[i].substr(33), filter ? cases[i].filtered : cases[i].unfiltered)
        << cases[i].what;
  }
}

INSTANTIATE_TEST_SUITE_P(FilterOnAndOff, DescriptionBytesRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FilterOn" : "FilterOff"; });

TEST(DescriptionBytesCaptureRun, CaptureLinesLoseControlBytesAndUtf8IsDecoded) {
  BatchRun run;
  run.Settings({"NODIZ=YES", "FILTER=OFF"});
  WriteFile(run.up() / "A.TXT", "a");
  WriteFile(run.up() / "B.TXT", "b");
  const std::string head = "    12345  01-01-93  ";
  // A bare CR inside a line ends a description line there; a tab is set at
  // the listing's own columns; the UTF-8 mark is no part of the first name.
  WriteFile(run.dir() / "CAPTURE.TXT",
            "\xEF\xBB\xBF" + Fit("A.TXT", 12) + head + "\x1b[1;31mRed\x1b[0m alert\rsecond\r\n" +
                std::string(31, ' ') + "| x\ty\x07\r\n" + Fit("B.TXT", 12) + head +
                "Gr\xC3\xBC\xC3\x9F Gott \xE2\x80\x94 caf\xC3\xA9\r\n");
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> listing = ReadLines(run.listing());
  ExpectListingLayout(listing);
  ASSERT_EQ(listing.size(), 2u) << r.out;
  EXPECT_EQ(listing[0].substr(33), "Red alert second x      y");
  EXPECT_EQ(listing[1].substr(33), "Gr\x81\xE1 Gott - caf\x82");
}

TEST(DescriptionBytesCaptureRun, AUtf16CaptureFileIsReadThroughACp437CopyThatThenGoes) {
  for (bool little_endian : {true, false}) {
    SCOPED_TRACE(little_endian ? "LE" : "BE");
    BatchRun run;
    run.Settings({"NODIZ=YES", "FILTER=OFF"});
    WriteFile(run.up() / "A.TXT", "a");
    WriteFile(run.up() / "B.TXT", "b");
    const fs::path tmp = run.dir() / "TMP";
    fs::create_directory(tmp);
    const std::u16string head = u"    12345  01-01-93  ";
    // Long enough that the copy is made in several pieces, one of them
    // ending inside a surrogate pair.
    std::u16string filler;
    while (filler.size() < 600000) filler += u"Other file listing line \u00E9\U0001F600\r\n";
    const std::u16string text = filler + u"A.TXT       " + head +
                                u"Caf\u00E9 \u2500\u2502 \U0001F600\r\n" +
                                std::u16string(31, u' ') + u"| na\u00EFve\r\n" + u"B.TXT       " +
                                head + u"Stra\u00DFe\r\n";
    WriteFile(run.dir() / "CAPTURE.TXT", testing::Utf16WithMark(text, little_endian));
    const std::string before = testing::ReadFile(run.dir() / "CAPTURE.TXT");
    auto r = run.Run({}, {"TMPDIR=" + tmp.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> listing = ReadLines(run.listing());
    ExpectListingLayout(listing);
    ASSERT_EQ(listing.size(), 2u) << r.out;
    EXPECT_EQ(listing[0].substr(33), "Caf\x82 \xC4\xB3 ? na\x8Bve");
    EXPECT_EQ(listing[1].substr(33),
              "Stra\xE1"
              "e");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the copy is gone";
    EXPECT_EQ(testing::ReadFile(run.dir() / "CAPTURE.TXT"), before);
  }
}

}  // namespace
}  // namespace dz
