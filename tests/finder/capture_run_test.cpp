// End-to-end batch runs that describe uploads from captured listings: the
// real program over real directories, the listing compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "finder/run.h"
#include "rules/rule_file.h"
#include "services/dos/share.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/settings/program_state.h"
#include "services/text/fixed_text.h"
#include "tests/finder/finder_fixture.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

// Runs the batch program over temporary directories and compares the listing it writes with one
// put together here. A test lays out settings, uploads and capture files through the fixture, runs
// the program and reads the listing back; one test calls RunFinder directly to look at the
// settings afterwards. The builders share one column plan, 33 columns of name, size and date or of
// blanks and then the text, so captured and expected lines can be compared byte for byte.
// Settings, uploads and capture files have to be in place before the run starts.
std::string Entry(std::string_view name, std::string_view text) {
  return Fit(name, 12) + "    12345  01-01-93  " + std::string(text);
}
// 31 blanks and the two characters of the bar make 33 columns, so the text starts in column 34,
// right under the text of an Entry.
std::string Pipe(std::string_view text) { return std::string(31, ' ') + "| " + std::string(text); }

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The first line of an entry for an upload of `size` bytes (under 10 digits).
std::string First(std::string_view name, std::int64_t size, std::string_view text) {
  std::string digits = std::to_string(size);
  // The size is right-aligned in nine columns: size 5 gets 9 - 1 = 8 blanks in front. The
  // subtraction is unsigned, so a size of ten digits would wrap round to a huge count of blanks.
  return Fit(name, 12) + std::string(9 - digits.size(), ' ') + digits + "  " +
         BatchRun::EntryDate() + "  " + std::string(text);
}
// The entry expected for an upload that no capture line described. In the tests below these
// entries come after the described ones.
std::string NotFound(std::string_view name, std::int64_t size) {
  return First(name, size, "** Description Not Found **");
}
// The listing continues a description in the same layout a capture file uses, so one builder
// serves both sides.
std::string Continued(std::string_view text) { return Pipe(text); }

// Each test gets its own BatchRun, and with it the directories, the settings file and the listing.
// Tests that loop over several cases share one BatchRun and have to reset what carries over.
class CaptureRun : public ::testing::Test {
 protected:
  // DIZSCOUT.INI with the import setting `import` (relative to the fixture's
  // directory), no archive probing, and `extra`.
  void Settings(std::string_view import, const std::vector<std::string>& extra = {}) {
    std::string ini = "D=" + run_.up().string() + "\r\nI=" + (run_.dir() / import).string() +
                      "\r\nE=" + run_.listing().string() + "\r\nNODIZ=YES\r\n";
    // Extra settings go after the fixed ones. The whole file is written anew on each call, so a
    // looping test drops the extras of its previous case.
    for (const auto& line : extra) ini += line + "\r\n";
    WriteFile(run_.dir() / "DIZSCOUT.INI", ini);
  }
  // Only the name and the exact size matter, because the size is what First expects in the
  // listing.
  void Upload(std::string_view name, std::int64_t size) {
    WriteFile(run_.up() / name, std::string(static_cast<std::size_t>(size), 'x'));
  }
  void CaptureFile(std::string_view name, const std::vector<std::string>& lines) {
    WriteFile(run_.dir() / name, Crlf(lines));
  }
  std::vector<std::string> Listing() const { return ReadLines(run_.listing()); }

  BatchRun run_;
};

TEST_F(CaptureRun, DescribesUploadsInTheOrderTheCaptureFileNamesThem) {
  Settings("CAPTURE.TXT");
  Upload("FOO.ZIP", 1);
  Upload("BAR.TXT", 3);
  Upload("NONE.TXT", 2);
  CaptureFile("CAPTURE.TXT", {
                                 "Files captured from another board",
                                 "",
                                 Entry("  foo.zip", "Great tool"),
                                 Pipe("for everyone"),
                                 std::string(33, ' ') + "on every board",
                                 "",
                                 Pipe("not part of it"),
                                 Entry("BAR.TXT", "Bar text"),
                                 Pipe("more bar"),
                                 std::string(19, ' ') + "1234" + std::string(8, ' ') + "| not bar",
                             });
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{
                           First("FOO.ZIP", 1, "Great tool for everyone on every board"),
                           First("BAR.TXT", 3, "Bar text more bar"),
                           NotFound("NONE.TXT", 2),
                       }));
  EXPECT_NE(r.out.find("CHECKING FOR DESCRIPTIONS IN " + (run_.dir() / "CAPTURE.TXT").string()),
            std::string::npos)
      << r.out;
}

TEST_F(CaptureRun, CutsADescriptionAt251LinesBeforeTheCleanUp) {
  Settings("CAPTURE.TXT");
  Upload("LONG.TXT", 4);
  // Lines of 40 letters stay one a line through the rewrap.
  auto word = [](int i) { return std::string(39, static_cast<char>('a' + i % 26)) + "X"; };
  std::vector<std::string> lines = {Entry("LONG.TXT", word(0))};
  for (int i = 1; i < 300; ++i) lines.push_back(Pipe(word(i)));
  CaptureFile("CAPTURE.TXT", lines);
  ASSERT_EQ(run_.Run().exit_code, 0);
  auto listing = Listing();
  // Entry line plus 250 continuation lines. This has to be an ASSERT, as front() and back() below
  // need a listing that is not empty.
  ASSERT_EQ(listing.size(), 251u);
  EXPECT_EQ(listing.front(), First("LONG.TXT", 4, word(0)));
  EXPECT_EQ(listing.back(), Continued(word(250)));
}

// With SKIPEXT the captured FOO.ZIP line describes both uploads, and they are listed in name
// order, ARJ before ZIP. Without it the ZIP comes first because it was described, and the ARJ
// follows as not found. The last case puts the shared line at the end of its file, where there is
// no further line to read after the first match.
TEST_F(CaptureRun, MatchesOtherExtensionsOnlyWithSkipExt) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::string> capture;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"SKIPEXT off",
       {},
       {Entry("FOO.ZIP", "Shared text"), Entry("OTHER.ZIP", "x")},
       {First("FOO.ZIP", 5, "Shared text"), NotFound("FOO.ARJ", 3)}},
      {"SKIPEXT on",
       {"SKIPEXT=yes"},
       {Entry("FOO.ZIP", "Shared text"), Entry("OTHER.ZIP", "x")},
       {First("FOO.ARJ", 3, "Shared text"), First("FOO.ZIP", 5, "Shared text")}},
      {"SKIPEXT on, the line last in its file",
       {"SKIPEXT=Y"},
       {Entry("FOO.ZIP", "Shared text")},
       {First("FOO.ARJ", 3, "Shared text"), First("FOO.ZIP", 5, "Shared text")}},
  };
  for (const auto& c : cases) {
    // Each case starts without the listing of the case before, so the comparison sees only its own
    // entries. On the first pass there is nothing to remove, which fs::remove reports without
    // throwing.
    fs::remove(run_.listing());
    Settings("CAPTURE.TXT", c.extra);
    Upload("FOO.ARJ", 3);
    Upload("FOO.ZIP", 5);
    CaptureFile("CAPTURE.TXT", c.capture);
    auto r = run_.Run();
    ASSERT_EQ(r.exit_code, 0) << c.what << r.err;
    EXPECT_EQ(Listing(), c.expected) << c.what;
  }
}

// Text order puts CR10.TXT before CR2.TXT because '1' sorts before '2'. FOO.TXT therefore takes
// its text from CR10, and its line in CR2 finds nobody waiting. CR2.TXT is created first so that
// creation order cannot give the expected result.
TEST_F(CaptureRun, ScansAMaskInTextOrderAndDescribesEachFileOnce) {
  Settings("CR*.TXT");
  Upload("FOO.TXT", 1);
  Upload("BAR.TXT", 2);
  CaptureFile("CR2.TXT", {Entry("FOO.TXT", "From CR2"), Entry("BAR.TXT", "Bar from CR2")});
  CaptureFile("CR10.TXT", {Entry("FOO.TXT", "From CR10")});
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("FOO.TXT", 1, "From CR10"),
                                                 First("BAR.TXT", 2, "Bar from CR2")}));
  std::size_t cr10 =
      r.out.find("CHECKING FOR DESCRIPTIONS IN " + (run_.dir() / "CR10.TXT").string());
  std::size_t cr2 = r.out.find("CHECKING FOR DESCRIPTIONS IN " + (run_.dir() / "CR2.TXT").string());
  // Both positions are checked before they are compared: npos is the largest value, so a missing
  // CR2 message would otherwise satisfy the comparison.
  ASSERT_NE(cr10, std::string::npos) << r.out;
  ASSERT_NE(cr2, std::string::npos) << r.out;
  EXPECT_LT(cr10, cr2);
}

// In this process, so that the settings can be looked at after the run.
TEST_F(CaptureRun, LeavesTheImportSettingAsTheOperatorGaveIt) {
  Upload("FOO.TXT", 1);
  Upload("BAR.TXT", 2);
  CaptureFile("CR1.TXT", {Entry("FOO.TXT", "From CR1")});
  CaptureFile("CR2.TXT", {Entry("BAR.TXT", "From CR2")});
  const std::string mask = (run_.dir() / "CR*.TXT").string();
  // The import field is 64 columns wide. A longer temporary path would not fit, and the run would
  // then search with a different mask.
  ASSERT_LE(mask.size(), 64u);
  ProgramState p;
  p.values = StartupValues({}, {"NODIZ=YES"}, nullptr);
  p.settings.search_directory = Fit(run_.up().string(), 60);
  p.settings.import_spec = Fit(mask, 64);
  p.settings.export_file = run_.listing().string();
  p.settings.use_smart = "N";
  Forms forms(MakeHeadlessBackend());
  RuleFile rules((run_.dir() / "SMARTDIR").string(), "SMARTDIR");
  // The state holds plain pointers to these two locals, so both have to live until RunFinder has
  // returned.
  p.forms = &forms;
  p.rules = &rules;
  RunSummary summary = RunFinder(p);
  EXPECT_EQ(summary.described, 2);
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("FOO.TXT", 1, "From CR1"),
                                                 First("BAR.TXT", 2, "From CR2")}));
  // The mask matched two files, and the setting must still hold the mask, padded to its 64
  // columns, after both were scanned.
  EXPECT_EQ(p.settings.import_spec, Fit(mask, 64)) << "not the last capture file scanned";
}

TEST_F(CaptureRun, ReportsACaptureFileItCannotOpenAndScansTheNext) {
  Settings("CR*.TXT");
  Upload("FOO.TXT", 1);
  CaptureFile("CR1.TXT", {Entry("FOO.TXT", "From CR1")});
  CaptureFile("CR2.TXT", {Entry("FOO.TXT", "From CR2")});
  // Another station holds CR1.TXT with everyone else denied.
  SharedFile held;
  ASSERT_TRUE(
      SharedFile::Open((run_.dir() / "CR1.TXT").string(), ShareMode::FromDosCode(0x12), &held)
          .ok());
  // The lock lasts as long as `held` is in scope, which covers the whole run. CR1.TXT would be
  // scanned first, so the text from CR2 in the listing shows that CR1 was passed over, while the
  // exit code stays 0.
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("CR1.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{First("FOO.TXT", 1, "From CR2")});
}

// The byte 0x1A ends a text file in the DOS convention. The BAR.TXT entry behind it is well
// formed, yet the upload must come out as not found.
TEST_F(CaptureRun, StopsReadingACaptureFileAtCtrlZ) {
  Settings("CAPTURE.TXT");
  Upload("FOO.TXT", 1);
  Upload("BAR.TXT", 2);
  WriteFile(run_.dir() / "CAPTURE.TXT", Crlf({Entry("FOO.TXT", "Before the mark")}) + "\x1A" +
                                            Crlf({Entry("BAR.TXT", "After")}));
  ASSERT_EQ(run_.Run().exit_code, 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{First("FOO.TXT", 1, "Before the mark"),
                                                 NotFound("BAR.TXT", 2)}));
}

// No one has write permission on the capture file, so the scan has to manage with read access.
TEST_F(CaptureRun, ScansAReadOnlyCaptureFile) {
  Settings("CAPTURE.TXT");
  Upload("FOO.TXT", 1);
  CaptureFile("CAPTURE.TXT", {Entry("FOO.TXT", "From a read-only listing")});
  fs::permissions(run_.dir() / "CAPTURE.TXT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto r = run_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{First("FOO.TXT", 1, "From a read-only listing")});
}

// With the filter on, a description that is empty or holds nothing but graphics characters is
// replaced by the removal text. With FILTER=off the graphics stay as they are, and the empty
// description gives no entry at all, not even a not-found one.
TEST_F(CaptureRun, WritesARemovedEntryOrNothingForAnEmptyDescription) {
  for (bool filter : {true, false}) {
    fs::remove(run_.listing());
    Settings("CAPTURE.TXT",
             filter ? std::vector<std::string>{} : std::vector<std::string>{"FILTER=off"});
    Upload("EMPTY.TXT", 1);
    Upload("GFX.TXT", 2);
    CaptureFile("CAPTURE.TXT", {Entry("EMPTY.TXT", ""), Entry("GFX.TXT", "\xDB\xDB \xB0\xB1")});
    ASSERT_EQ(run_.Run().exit_code, 0);
    if (filter) {
      EXPECT_EQ(Listing(),
                (std::vector<std::string>{First("EMPTY.TXT", 1, "** Description Removed **"),
                                          First("GFX.TXT", 2, "** Description Removed **")}));
    } else {
      EXPECT_EQ(Listing(), std::vector<std::string>{First("GFX.TXT", 2, "\xDB\xDB \xB0\xB1")});
    }
  }
}

// The tilde separates the GONE words, which match in any case. The first line shrinks to 13
// characters; 13 + 1 + 40 is more than 46, so the next word is not joined to it. LIMIT=2 then
// keeps the first two lines and drops b and c.
TEST_F(CaptureRun, AppliesGoneWordsAndTheLineLimit) {
  Settings("CAPTURE.TXT", {"GONE=crap~WAREZ", "LIMIT=2"});
  Upload("FOO.TXT", 1);
  auto word = [](char c) { return std::string(40, c); };
  CaptureFile("CAPTURE.TXT", {Entry("FOO.TXT", "cool crap tool, no warez"), Pipe(word('a')),
                              Pipe(word('b')), Pipe(word('c'))});
  ASSERT_EQ(run_.Run().exit_code, 0);
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{First("FOO.TXT", 1, "cool tool, no"), Continued(word('a'))}));
}

TEST_F(CaptureRun, TracesTheCleanUpIntoTheDebugReport) {
  Settings("CAPTURE.TXT", {"GONE=CRAP"});
  Upload("FOO.TXT", 1);
  CaptureFile("CAPTURE.TXT", {Entry("FOO.TXT", "Cool crap")});
  // DRIVE_C points at the fixture's directory, and the report is read back from there.
  auto r = run_.Run({"DEBUG=1"}, {"DRIVE_C=" + run_.dir().str()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The removal is traced with the line still padded to 46 columns, 4 letters and 42 blanks. CRAP
  // began at position 6, counted from 1, and is 4 characters long.
  EXPECT_EQ(ReadLines(run_.dir() / "DEBUGNFO.TXT"),
            (std::vector<std::string>{
                "---EDIT INIT--- Cool crap",
                "---Examining--- Cool crap",
                "---Removed CRAP--- Cool" + std::string(42, ' ') + " --- 6 LEN 4",
                "---EDIT GONE--- Cool",
                "---EDIT SPACE--- Cool",
            }));
  EXPECT_EQ(Listing(), std::vector<std::string>{First("FOO.TXT", 1, "Cool")});
}

}  // namespace
}  // namespace dz
