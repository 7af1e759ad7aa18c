// The clean-up passes on descriptions, with a recording log and a real debug
// report written into a temporary directory.
#include "finder/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/finder/recording_log.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ReadLines;
using testing::RecordingLog;
using testing::TempDir;

DescriptionLines Lines(const std::vector<std::string>& texts) {
  DescriptionLines lines;
  for (const auto& t : texts) lines.push_back(Fit(t, kLineWidth));
  return lines;
}

std::vector<std::string> Trimmed(const DescriptionLines& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(TrimRight(l));
  return out;
}

const ListingRecord kFirst = PrepareFirstLine({"FOO.ZIP", 12345}, "01/01/94");

struct CleanupCase {
  const char* what;
  std::vector<std::string> in;
  CleanupOptions options;
  std::vector<std::string> out;
};

CleanupOptions Filter(std::string gone = {}, std::uint8_t limit = 0) {
  CleanupOptions o;
  o.gone = std::move(gone);
  o.line_limit = limit;
  return o;
}

CleanupOptions NoFilter() {
  CleanupOptions o;
  o.filter = false;
  return o;
}

TEST(CleanUp, CleansAndRewrapsDescriptions) {
  const std::string a46(46, 'a');
  const std::vector<CleanupCase> cases = {
      {"graphics-only lines are deleted",
       {"\xC9\xCD\xCD\xCD\xBB", "Great tool", "\xB0\xB1\xB2\xDB\xF0"},
       Filter(),
       {"Great tool"}},
      {"graphics inside a line", {"Name \xB0\xB1\xB2 Tools"}, Filter(), {"Name Tools"}},
      {"characters below 176 and above 240 stay",
       {"Caf\x82 \xAF\xF1 ok"},
       Filter(),
       {"Caf\x82 \xAF\xF1 ok"}},
      {"GONE words lose the blank in front",
       {"cool crap tool, no warez"},
       Filter("CRAP~WAREZ"),
       {"cool tool, no"}},
      {"GONE words go from inside words and in any case",
       {"Crap SCRAPbook and WaReZ"},
       Filter("crap~warez"),
       {"Sbook and"}},
      {"empty GONE words are skipped", {"Crap scrap"}, Filter("~~CRAP~~"), {"s"}},
      {"a GONE word is its exact text, blanks included",
       {"no warez here, nowarez"},
       Filter(" WAREZ"),
       {"no here, nowarez"}},
      {"double asterisks go, odd ones stay", {"***Great***"}, Filter(), {"*Great*"}},
      {"tag strings; a tilde takes the blank after it",
       {"Utility (CRS) for DOS -- v1 ~ ok"},
       Filter(),
       {"Utility for DOS v1ok"}},
      {"runs of blanks become one", {"  A  B   C"}, Filter(), {"A B C"}},
      {"two lines are joined", {"Hello", "World"}, Filter(), {"Hello World"}},
      {"full lines are rewrapped at word ends",
       {"Archive utility that packs and unpacks all the",
        "common formats of the day with a friendly menu",
        "for the sysop and online help on every screen."},
       Filter(),
       {"Archive utility that packs and unpacks all",
        "the common formats of the day with a friendly",
        "menu for the sysop and online help on every", "screen."}},
      {"a word longer than the line is cut hard", {a46, "abcd"}, Filter(), {a46, " abcd"}},
      {"the line limit keeps the first lines",
       {std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c'), std::string(40, 'd'),
        std::string(40, 'e')},
       Filter("", 3),
       {std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c')}},
      {"a limit above the line count changes nothing", {"one"}, Filter("", 3), {"one"}},
      {"everything filtered away",
       {"\xDB\xDB\xDB", "** -- **", "(CRS)", "   "},
       Filter(),
       {"** Description Removed **"}},
      {"a GONE list that removes everything",
       {"warez"},
       Filter("WAREZ"),
       {"** Description Removed **"}},
      {"without the filter graphics stay but lines are still joined",
       {"Name \xB0\xB1\xB2 Tools", "", "  more  text"},
       NoFilter(),
       {"Name \xB0\xB1\xB2 Tools more  text"}},
      {"without the filter a lone blank line leaves nothing", {""}, NoFilter(), {}},
      {"without the filter a single line stands as it is",
       {"  (CRS) **x**"},
       NoFilter(),
       {"  (CRS) **x**"}},
      // The last character of the second full line must survive the join.
      {"two full words keep every letter",
       {a46, std::string(46, 'b')},
       Filter(),
       {a46, std::string(46, 'b')}},
      // Each hard cut leaves a blank line behind, so the wrap makes more
      // lines than it has taken in while lines are still waiting.
      {"full words wrap into more lines than came in",
       {a46, std::string(46, 'b'), std::string(46, 'c'), "d"},
       Filter(),
       {a46, std::string(46, 'b'), std::string(46, 'c'), " d"}},
      {"without the filter a wrap splits at kept blanks",
       {"x  " + std::string(43, 'a'), std::string(46, 'b'), "  ", "c"},
       NoFilter(),
       {"x", std::string(43, 'a'), std::string(46, 'b'), " c"}},
  };
  TempDir dir;
  DebugReport report;
  for (const auto& c : cases) {
    DescriptionLines lines = Lines(c.in);
    RecordingLog log;
    CleanUp(lines, kFirst, c.options, log, report);
    EXPECT_EQ(Trimmed(lines), c.out) << c.what;
    for (const auto& l : lines) EXPECT_EQ(l.size(), kLineWidth) << c.what;
  }
}

TEST(CleanUp, LeavesAnEmptyDescriptionAlone) {
  DescriptionLines lines;
  RecordingLog log;
  DebugReport report;
  CleanUp(lines, kFirst, Filter(), log, report);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(log.written.empty());
}

TEST(CleanUp, ShowsTheEntryInTheLogAsTheListingWill) {
  DescriptionLines lines = Lines({"Great tool for", "", "everyone", std::string(46, 'z')});
  RecordingLog log;
  DebugReport report;
  CleanUp(lines, kFirst, Filter("", 1), log, report);
  EXPECT_EQ(Trimmed(lines), std::vector<std::string>{"Great tool for everyone"});
  ASSERT_EQ(log.written.size(), 2u);  // the log shows every line, the limit cuts afterwards
  EXPECT_EQ(log.written[0], Fit("FOO.ZIP          12345  01-01-94 Great tool for everyone", 78));
  // 33 blanks and the line; its 46th character is beyond the log's 78 columns.
  EXPECT_EQ(log.written[1], std::string(33, ' ') + std::string(45, 'z'));
}

TEST(CleanUp, GivesTheFirstShownLineTheNameColumns) {
  DescriptionLines lines = Lines({"", "Only"});
  RecordingLog log;
  DebugReport report;
  CleanUp(lines, kFirst, NoFilter(), log, report);
  ASSERT_EQ(log.written.size(), 1u);
  EXPECT_EQ(log.written[0], Fit("FOO.ZIP          12345  01-01-94 Only", 78));
}

TEST(CleanUp, TracesEveryPassIntoTheDebugReport) {
  TempDir dir;
  std::string path = (dir / "DEBUGNFO.TXT").string();
  DebugReport report;
  ASSERT_TRUE(report.Start(path, "\\DEBUGNFO.TXT").ok());
  DescriptionLines lines = Lines({"Cool crap", "\xB0 more", "\xDB"});
  CleanupOptions options = Filter("CRAP");
  options.debug = true;
  RecordingLog log;
  CleanUp(lines, kFirst, options, log, report);
  report.Stop();
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{
                                 "---EDIT INIT--- Cool crap",
                                 "---Examining--- Cool crap",
                                 "---Removed CRAP--- Cool" + std::string(42, ' ') + " --- 6 LEN 4",
                                 "---EDIT GONE--- Cool",
                                 "---EDIT SPACE--- Cool",
                                 "---EDIT INIT--- more",
                                 "---Examining--- more",
                                 "---EDIT GONE--- more",
                                 "---EDIT SPACE--- more",
                                 "---EDIT INIT---",
                                 "---Examining---",
                                 "---EDIT GONE---",
                                 "---EDIT SPACE---",
                                 "---REFORMAT--- Cool more",
                             }));
}

TEST(CleanUp, WritesNoTraceWhenDebugIsOff) {
  TempDir dir;
  std::string path = (dir / "DEBUGNFO.TXT").string();
  DebugReport report;
  ASSERT_TRUE(report.Start(path, "\\DEBUGNFO.TXT").ok());
  DescriptionLines lines = Lines({"Cool crap", "more"});
  RecordingLog log;
  CleanUp(lines, kFirst, Filter("CRAP"), log, report);
  report.Stop();
  EXPECT_EQ(testing::ReadFile(path), "");
}

TEST(RemoveText, CutsEveryOccurrenceAndTheBlanksBeforeIt) {
  const std::vector<std::tuple<std::string, std::size_t, std::string, std::string>> cases = {
      {"**", 2, "***Great***", "*Great*"},
      {"(crs)", 5, "Utility (CRS) for DOS", "Utility for DOS"},
      {"x", 1, "   no match here   ", "   no match here"},
      {"--", 2, "a -- b ---- c", "a b c"},
      {"~ ", 2, "~ lead", "lead"},
      {"ab", 2, "ab", ""},
      // What follows a cut counts up to column 80; what comes before it stays whole.
      {"x", 1, "x" + std::string(90, 'b'), std::string(79, 'b')},
      {"x", 1, std::string(85, 'a') + " x", std::string(85, 'a')},
  };
  for (const auto& [text, cut, line, expected] : cases)
    EXPECT_EQ(RemoveText(text, cut, line), expected) << text << " in " << line;
}

TEST(ReplaceText, ReplacesUntilNoOccurrenceIsLeft) {
  EXPECT_EQ(ReplaceText(Fit("A  B   C", 46), "  ", " "), Fit("A B C", 46));
  EXPECT_EQ(ReplaceText(Fit("aXa", 10), "a", "b"), Fit("bXb", 10));
  EXPECT_EQ(ReplaceText(Fit("case Case", 10), "case", "x"), Fit("x Case", 10));
  // A replacement that holds the text does not loop for ever.
  EXPECT_EQ(ReplaceText(Fit("a b", 10), "a", "aa"), Fit("aa b", 10));
}

TEST(RemoveColourCodes, CutsPipeCodesUpTo23AndAtXHexCodesExactly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"|00black |23last |24not |99not", "black last |24not |99not"},
      {"|0714 days", "14 days"},
      {"cut |1", "cut |1"},
      {"@X0FBright @x1ftext @XaBok", "Bright text ok"},
      {"@XG1 @X0 @Y0F", "@XG1 @X0 @Y0F"},
      {"a|07|14b", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveColourCodes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dz
