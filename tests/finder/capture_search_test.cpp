// The capture list and the capture phase on real capture files in temporary
// directories, with the run's side (clean-up, writing, dialogs) recorded.
#include "finder/capture_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/dos/share.h"
#include "services/text/fixed_text.h"
#include "tests/finder/recording_log.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::RecordingLog;
using testing::TempDir;
using testing::WriteFile;

// A capture line: name, size and date, then the description from column 34.
std::string Entry(std::string_view name, std::string_view text,
                  std::string_view size_and_date = "   12345  01-01-94") {
  // 12 + 19 + 2 columns come before the text, so it starts in column 34. The default size and date
  // is 18 characters long and is padded to 19.
  return Fit(name, 12) + Fit(size_and_date, 19) + "  " + std::string(text);
}
// The bar stands in column 32 and the text in column 34, as in an entry.
std::string Pipe(std::string_view text) { return std::string(31, ' ') + "| " + std::string(text); }
// A continuation without a bar: 33 blanks, then the text in the same column as in the other two
// builders.
std::string TextOnly(std::string_view text) { return std::string(33, ' ') + std::string(text); }

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A copy of what the phase handed to on_match for one file. It is taken inside the callback, so
// the checks after the run don't depend on the phase's own buffers.
struct Match {
  std::string name;
  std::int64_t size;
  std::string first_line;  // the prepared record, trailing blanks removed
  std::vector<std::string> lines;
};

// Run drives RunCapturePhase with callbacks that write into the fields below, and the tests then
// check those fields. Nothing is cleared between calls except `pending`, which is replaced, so a
// test that runs more than once clears what it compares.
class CaptureSearch : public ::testing::Test {
 protected:
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }
  // Writes the file with CR LF line ends and gives back its path. An existing file of that name is
  // replaced, which the looping tests rely on.
  std::string Capture(std::string_view name, const std::vector<std::string>& lines) {
    WriteFile(dir_ / name, Crlf(lines));
    return Path(name);
  }

  // Runs the phase over `files` for `pending` and records what it handed on.
  void Run(const std::vector<std::string>& files, std::vector<FileEntry> pending_in,
           bool skip_ext = false) {
    // The phase edits this list in place: described files leave it, and what remains afterwards is
    // the set of files still waiting.
    pending = std::move(pending_in);
    CaptureCallbacks callbacks;
    callbacks.on_match = [this](const FileEntry& f, DescriptionLines& lines, ListingRecord& first) {
      Match m{std::string(TrimRight(f.name)), f.size, std::string(TrimRight(first.ToLine())), {}};
      for (const auto& l : lines) {
        // Every line arrives padded to the full 46 columns. It is checked here because the trimmed
        // copies kept for comparison no longer show it.
        EXPECT_EQ(l.size(), kLineWidth);
        m.lines.emplace_back(TrimRight(l));
      }
      matches.push_back(std::move(m));
      // Called while the phase waits for on_match to return, the point at which a real run would
      // be writing the entry. Tests use it to look at the capture file or change it in the middle
      // of a scan.
      if (during_match) during_match();
    };
    callbacks.report_file_error = [this](const Status& s) { errors.push_back(s); };
    // Stands in for the operator: the text is recorded and `go_on` is the answer.
    callbacks.stop_dialog = [this](std::string_view text) {
      dialogs.emplace_back(text);
      return go_on;
    };
    // The date is given with slashes, and the prepared records show it with dashes, as in
    // 01-01-94.
    CaptureSettings settings{"01/01/94", skip_ext, keep_open};
    RunCapturePhase(files, pending, drives_, settings, log, callbacks);
  }

  std::vector<std::string> MatchedNames() const {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(m.name);
    return out;
  }

  TempDir dir_;
  DriveTable drives_;
  // Goes into the phase as the files to describe and comes out as those not described, in name
  // order.
  std::vector<FileEntry> pending;
  std::vector<Match> matches;
  std::vector<Status> errors;
  std::vector<std::string> dialogs;
  // The answer given to a stop dialog; false ends the phase.
  bool go_on = true;
  // Whether the phase keeps the capture file open while on_match runs.
  bool keep_open = false;
  // Empty by default. It stays set across Run calls, so a test that captures locals by reference
  // has to set it again when those locals are renewed.
  std::function<void()> during_match;
  RecordingLog log;
};

TEST_F(CaptureSearch, MatchesALowerCaseNameAfterLeadingBlanks) {
  std::string cap = Capture("CAP.TXT", {"Files of another board", "",
                                        Entry("  foo.zip", "   Great tool", "  99999  12-12-92"),
                                        Entry("OTHER.ZIP", "Other")});
  Run({cap}, {{"FOO.ZIP", 777}});
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].name, "FOO.ZIP");
  EXPECT_EQ(matches[0].size, 777);
  // The file's own size and the run's date, never the capture line's.
  EXPECT_EQ(matches[0].first_line, "FOO.ZIP           777  01-01-94  Great tool");
  // The blanks in front of the captured text are dropped, in the lines as well as in the prepared
  // record.
  EXPECT_EQ(matches[0].lines, std::vector<std::string>{"Great tool"});
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(log.logged, std::vector<std::string>{"CHECKING FOR DESCRIPTIONS IN " + cap});
}

TEST_F(CaptureSearch, ReadsTheNameColumnOfLinesOfEveryLength) {
  // Lines shorter than the name column, a name filling it, a name whose end
  // blanks push past it (only the column counts), and a blank column before
  // a text that is no name.
  std::string cap = Capture("CAP.TXT", {"A.ZIP", "  b.zip", Entry("ABCDEFGH.ZIP", "Full"),
                                        "     CUT.ZIPPED", "            C.ZIP", "", "D.Z"});
  // Only the first 12 columns count as the name. Five blanks and CUT.ZIP fill them exactly, so the
  // PED behind is ignored and the name matches. Twelve blanks in front of C.ZIP leave the column
  // empty, so that file stays waiting.
  Run({cap},
      {{"A.ZIP", 1}, {"B.ZIP", 2}, {"ABCDEFGH.ZIP", 3}, {"CUT.ZIP", 4}, {"C.ZIP", 5}, {"D.Z", 6}});
  EXPECT_EQ(MatchedNames(),
            (std::vector<std::string>{"A.ZIP", "B.ZIP", "ABCDEFGH.ZIP", "CUT.ZIP", "D.Z"}));
  ASSERT_EQ(matches.size(), 5u);
  EXPECT_EQ(matches[2].lines, std::vector<std::string>{"Full"});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(TrimRight(pending[0].name), "C.ZIP");
}

// The four lines up to the ender are collected, including the bar with no text, which counts as an
// empty line of the description. A wholly blank line, by contrast, ends it. The "Fourth" line
// looks like a valid continuation but follows the ender, so it must not be picked up again.
TEST_F(CaptureSearch, CollectsContinuationLinesUntilALineEndsThem) {
  struct Case {
    const char* what;
    std::string ender;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a blank line", "", {"First", "Second", "Third", ""}},
      {"a size column",
       std::string(19, ' ') + "x" + std::string(12, ' ') + "| More",
       {"First", "Second", "Third", ""}},
      {"a new file name", Entry("NEXT.ZIP", "Next"), {"First", "Second", "Third", ""}},
      {"a separator line", std::string(40, '-'), {"First", "Second", "Third", ""}},
  };
  for (const auto& c : cases) {
    // The matches of the previous case would otherwise still be counted. CAP.TXT itself is
    // overwritten on each pass.
    matches.clear();
    std::string cap = Capture("CAP.TXT", {Entry("FOO.ZIP", "First"), Pipe("Second"),
                                          TextOnly("Third"), Pipe(""), c.ender, Pipe("Fourth")});
    Run({cap}, {{"FOO.ZIP", 1}});
    ASSERT_EQ(matches.size(), 1u) << c.what;
    EXPECT_EQ(matches[0].lines, c.expected) << c.what;
  }
}

// The entry line and continuations 1 to 250 make 251 lines. The other 50 are read past without
// being kept, and BAR.ZIP behind them must still be found.
TEST_F(CaptureSearch, CutsADescriptionAt251LinesAndScansOnAfterIt) {
  std::vector<std::string> lines = {Entry("FOO.ZIP", "Line 0")};
  for (int i = 1; i <= 300; ++i) lines.push_back(Pipe("Line " + std::to_string(i)));
  lines.push_back(Entry("BAR.ZIP", "Bar"));
  std::string cap = Capture("CAP.TXT", lines);
  Run({cap}, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].name, "FOO.ZIP");
  ASSERT_EQ(matches[0].lines.size(), 251u);
  EXPECT_EQ(matches[0].lines.back(), "Line 250");
  EXPECT_EQ(matches[1].name, "BAR.ZIP");
}

TEST_F(CaptureSearch, KeepsTheFortySeventhColumnOutOfTheLines) {
  // 47 characters, one more than a line holds. The Z in the last place must be missing from the
  // entry line and from the continuation alike.
  std::string text = std::string(46, 'a') + "Z";
  std::string cap = Capture("CAP.TXT", {Entry("FOO.ZIP", text), Pipe(text)});
  Run({cap}, {{"FOO.ZIP", 1}});
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].lines,
            (std::vector<std::string>{std::string(46, 'a'), std::string(46, 'a')}));
}

// FOO.Z is the beginning of the captured FOO.ZIP, and FOO is the beginning of both waiting names.
// Neither may count as a match, so nothing is described and both files go on waiting.
TEST_F(CaptureSearch, ComparesExactNamesWithoutSkipExt) {
  std::string cap = Capture("CAP.TXT", {Entry("FOO.ZIP", "Zip"), Entry("FOO", "No dot")});
  Run({cap}, {{"FOO.ARJ", 5}, {"FOO.Z", 6}});
  EXPECT_TRUE(matches.empty());
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "FOO.ARJ");
}

// The record carries the waiting file's name and size, FOO.ARJ and 5, while only the text comes
// from the FOO.ZIP line.
TEST_F(CaptureSearch, DescribesAnotherExtensionWithSkipExt) {
  std::string cap = Capture("CAP.TXT", {Entry("FOO.ZIP", "Zip"), Entry("X", "end")});
  Run({cap}, {{"FOO.ARJ", 5}}, /*skip_ext=*/true);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].first_line, "FOO.ARJ             5  01-01-94  Zip");
}

TEST_F(CaptureSearch, DescribesEveryExtensionFromOneLineInNameOrder) {
  // Once in the middle of a file and once on its last line: the line is read
  // again after each entry for the next waiting name.
  for (bool last_line : {false, true}) {
    matches.clear();
    std::vector<std::string> lines = {Entry("foo.zip", "Shared")};
    if (!last_line) lines.push_back(Entry("OTHER.ZIP", "Other"));
    std::string cap = Capture("CAP.TXT", lines);
    Run({cap}, {{"FOO.ZIP", 1}, {"FOO.LZH", 2}, {"FOO.ARJ", 3}, {"README", 4}}, true);
    // The files were handed in as ZIP, LZH, ARJ and come out in name order. README has no
    // extension and a different base name, so it is still waiting at the end.
    EXPECT_EQ(MatchedNames(), (std::vector<std::string>{"FOO.ARJ", "FOO.LZH", "FOO.ZIP"}))
        << last_line;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].name, "README");
  }
}

// FOO.ZIP stands on the last line of A.TXT, so after its entry there is nothing left to read
// there. That is an ordinary end of file: B.TXT is scanned next and no dialog appears.
TEST_F(CaptureSearch, MovesToTheNextFileAfterAMatchOnTheLastLine) {
  std::string a = Capture("A.TXT", {Entry("X.ZIP", "x"), Entry("FOO.ZIP", "From A")});
  std::string b = Capture("B.TXT", {Entry("BAR.ZIP", "From B")});
  Run({a, b}, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
  EXPECT_EQ(MatchedNames(), (std::vector<std::string>{"FOO.ZIP", "BAR.ZIP"}));
  EXPECT_EQ(log.logged, (std::vector<std::string>{"CHECKING FOR DESCRIPTIONS IN " + a,
                                                  "CHECKING FOR DESCRIPTIONS IN " + b}));
  EXPECT_TRUE(dialogs.empty());
  // Each line is shown as it is read; the field is cleared at each file's end.
  EXPECT_EQ(log.line_field,
            (std::vector<std::string>{Entry("X.ZIP", "x"), Entry("FOO.ZIP", "From A"), "",
                                      Entry("BAR.ZIP", "From B"), ""}));
}

// The list is built from the mask first and then scanned in that order. CR10.TXT comes before
// CR2.TXT, so FOO.ZIP is already described when CR2 offers it again, and CR2 only supplies
// BAR.ZIP.
TEST_F(CaptureSearch, DescribesAFileFromTheFirstCaptureFileInPathOrder) {
  Capture("CR2.TXT", {Entry("FOO.ZIP", "From CR2"), Entry("BAR.ZIP", "Bar from CR2")});
  Capture("CR10.TXT", {Entry("FOO.ZIP", "From CR10")});
  std::vector<std::string> files = BuildCaptureList(Path("CR*.TXT"), drives_);
  ASSERT_EQ(files, (std::vector<std::string>{Path("CR10.TXT"), Path("CR2.TXT")}));
  Run(files, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].lines, std::vector<std::string>{"From CR10"});
  EXPECT_EQ(matches[1].lines, std::vector<std::string>{"Bar from CR2"});
}

// A file that can't be opened is reported with its code and full path, and it costs the run
// nothing else: the next file is still scanned.
TEST_F(CaptureSearch, ReportsAnUnopenableCaptureFileAndGoesOn) {
  std::string good = Capture("GOOD.TXT", {Entry("FOO.ZIP", "Found")});
  Run({Path("MISSING.TXT"), good}, {{"FOO.ZIP", 1}});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code(), err::kFileNotFound);
  EXPECT_EQ(errors[0].file(), Path("MISSING.TXT"));
  EXPECT_EQ(MatchedNames(), std::vector<std::string>{"FOO.ZIP"});
}

// The entry behind the 0x1A byte is complete, so BAR.ZIP can only go on waiting because reading
// stopped at the mark.
TEST_F(CaptureSearch, StopsReadingAtCtrlZ) {
  WriteFile(dir_ / "CAP.TXT",
            Crlf({Entry("FOO.ZIP", "Before")}) + "\x1A" + Crlf({Entry("BAR.ZIP", "After")}));
  Run({Path("CAP.TXT")}, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
  EXPECT_EQ(MatchedNames(), std::vector<std::string>{"FOO.ZIP"});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, "BAR.ZIP");
}

TEST_F(CaptureSearch, ScansAReadOnlyCaptureFile) {
  std::string cap = Capture("RO.TXT", {Entry("FOO.ZIP", "Read only")});
  fs::permissions(cap, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Run({cap}, {{"FOO.ZIP", 1}});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(MatchedNames(), std::vector<std::string>{"FOO.ZIP"});
}

TEST_F(CaptureSearch, AsksForNoWriteAccessToTheCaptureFile) {
  // Another reader that denies write (as a station reading the listing does)
  // keeps out anyone who would open it for writing, root included.
  std::string cap = Capture("HELD.TXT", {Entry("FOO.ZIP", "Shared read")});
  SharedFile reader;
  ASSERT_TRUE(SharedFile::Open(cap, ShareMode::FromDosCode(0x20), &reader).ok());
  Run({cap}, {{"FOO.ZIP", 1}});
  // The text streamed after the check is evaluated only when the check fails, and then errors[0]
  // exists.
  EXPECT_TRUE(errors.empty()) << errors[0].text();
  EXPECT_EQ(MatchedNames(), std::vector<std::string>{"FOO.ZIP"});
}

TEST_F(CaptureSearch, ClosesTheCaptureFileWhileTheEntryIsWritten) {
  std::string cap = Capture("CAP.TXT", {Entry("FOO.ZIP", "One"), Entry("BAR.ZIP", "Two")});
  std::vector<Status> opens;
  during_match = [&] {
    // An open that denies everyone else succeeds only if the scan let go.
    TextFile exclusive(kListingWidth);
    // `exclusive` is local to the callback, so its lock is gone before the scan needs the file for
    // BAR.ZIP.
    opens.push_back(exclusive.Open(cap, ShareMode::FromDosCode(0x12)));
  };
  Run({cap}, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
  // One attempt for each match. Without this count the loop below would also pass if the callback
  // had never run.
  ASSERT_EQ(opens.size(), 2u);
  for (const auto& s : opens) EXPECT_TRUE(s.ok()) << s.text();
  EXPECT_EQ(MatchedNames(), (std::vector<std::string>{"FOO.ZIP", "BAR.ZIP"}));
}

// FOO.ZIP is on the second line, and during its entry the file is cut down to a single line, so
// the scan can't get back to its place. It asks once, with the EOF text. If the operator goes on,
// BAR.ZIP is described from the next capture file; if not, the phase ends there and BAR.ZIP stays
// waiting.
TEST_F(CaptureSearch, ShowsIncorrectEofWhenTheFileShrankDuringTheEntry) {
  for (bool operator_goes_on : {true, false}) {
    matches.clear();
    dialogs.clear();
    // Also the answer for this round's dialog. CAP.TXT is written again below, since the round
    // before left it shortened.
    go_on = operator_goes_on;
    std::string cap =
        Capture("CAP.TXT", {Entry("X.ZIP", "x"), Entry("FOO.ZIP", "One"), Entry("BAR.ZIP", "Two")});
    std::string next = Capture("NEXT.TXT", {Entry("BAR.ZIP", "From next")});
    during_match = [&] { WriteFile(cap, "short\r\n"); };
    Run({cap, next}, {{"FOO.ZIP", 1}, {"BAR.ZIP", 2}});
    EXPECT_EQ(dialogs, std::vector<std::string>{"Incorrect EOF flag"});
    if (operator_goes_on) {
      EXPECT_EQ(MatchedNames(), (std::vector<std::string>{"FOO.ZIP", "BAR.ZIP"}));
      EXPECT_EQ(matches[1].lines, std::vector<std::string>{"From next"});
    } else {
      EXPECT_EQ(MatchedNames(), std::vector<std::string>{"FOO.ZIP"});
      ASSERT_EQ(pending.size(), 1u);
    }
  }
}

// An attempt to open the path would add an error, because no such file exists. Neither an error
// nor a log message may appear when the waiting list is empty.
TEST_F(CaptureSearch, OpensNothingWhenNothingWaits) {
  Run({Path("MISSING.TXT")}, {});
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(log.logged.empty());
}

// FOO.ZIP is the only file waiting and is described from the first line of A.TXT. The second path
// would be reported if it were tried, so the empty error list shows that the phase ended before
// it.
TEST_F(CaptureSearch, StopsOpeningFilesOnceNothingWaits) {
  std::string a = Capture("A.TXT", {Entry("FOO.ZIP", "x"), Entry("Y.ZIP", "y")});
  Run({a, Path("MISSING.TXT")}, {{"FOO.ZIP", 1}});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(log.logged.size(), 1u);
}

// The files go in as C, B, A. The two that are left come back sorted, each still with its own
// size.
TEST_F(CaptureSearch, HandsBackTheFilesStillWaitingInNameOrder) {
  std::string cap = Capture("CAP.TXT", {Entry("B.ZIP", "b")});
  Run({cap}, {{"C.ZIP", 3}, {"B.ZIP", 2}, {"A.ZIP", 1}});
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "A.ZIP");
  EXPECT_EQ(pending[0].size, 1);
  EXPECT_EQ(pending[1].name, "C.ZIP");
}

// The keys are those of a name whose extension is swapped for .ZIP and the result cut to eight
// characters. README.TXT becomes README.ZIP and then README.Z; ABCDEFGH.ARJ keeps only its eight
// letters. A name without a dot stays as it is, and an empty one stays empty.
TEST(MatchKey, DropsTheExtensionWithinEightCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FOO.ARJ", "FOO.ZIP"}, {"FOO.LZH", "FOO.ZIP"},
      {"FOO.ZIP", "FOO.ZIP"}, {"ABCDEFGH.ARJ", "ABCDEFGH"},
      {"README", "README"},   {"README.TXT", "README.Z"},
      {"A.B", "A.ZIP"},       {"", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(MatchKey(Fit(name, 12)), key) << name;
}

// Tests BuildCaptureList alone on a directory where some entries must be left out: the mask
// CR*.TXT finds neither OTHER.TXT, nor the name too long for DOS's eight letters, nor the
// directory CR3.TXT. The lower-case cr10.txt is found and given in capitals.
class CaptureList : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "CR2.TXT", "x\r\n");
    WriteFile(dir_ / "cr10.txt", "x\r\n");
    WriteFile(dir_ / "CR.TXT", "x\r\n");
    WriteFile(dir_ / "cr-long-name.txt", "x\r\n");
    WriteFile(dir_ / "OTHER.TXT", "x\r\n");
    // A directory whose name fits the mask. Only files can be scanned, so it must not appear in a
    // list.
    fs::create_directory(dir_ / "CR3.TXT");
  }
  TempDir dir_;
  DriveTable drives_;
};

TEST_F(CaptureList, ExpandsAMaskInTextOrder) {
  std::string d = dir_.str() + "/";
  EXPECT_EQ(BuildCaptureList(d + "CR*.TXT", drives_),
            (std::vector<std::string>{d + "CR.TXT", d + "CR10.TXT", d + "CR2.TXT"}));
  // The blanks that pad the setting are ignored. The question mark stands for one character or
  // none at the end of the name, so CR.TXT fits and CR10.TXT does not.
  EXPECT_EQ(BuildCaptureList(d + "CR?.TXT  ", drives_),
            (std::vector<std::string>{d + "CR.TXT", d + "CR2.TXT"}));
  // A setting without wildcards goes through the same search and also gives the name in capitals.
  EXPECT_EQ(BuildCaptureList(d + "other.txt", drives_), std::vector<std::string>{d + "OTHER.TXT"});
}

TEST_F(CaptureList, KeepsTheDirectoryAsWrittenInDosForm) {
  drives_.Set('D', dir_.str());
  EXPECT_EQ(BuildCaptureList("D:\\CR1*.TXT", drives_), std::vector<std::string>{"D:\\CR10.TXT"});
}

TEST_F(CaptureList, GivesBareNamesForASettingWithoutDirectory) {
  const auto before = fs::current_path();
  fs::current_path(dir_.path());
  std::vector<std::string> list = BuildCaptureList("CR*.TXT", drives_);
  // The working directory belongs to the whole process, so it is put back before the check and
  // before other tests run.
  fs::current_path(before);
  EXPECT_EQ(list, (std::vector<std::string>{"CR.TXT", "CR10.TXT", "CR2.TXT"}));
}

// A blank setting, a mask that fits nothing, a directory that does not exist and a path without a
// file name all give an empty list.
TEST_F(CaptureList, IsEmptyForABlankOrUnmatchedSetting) {
  EXPECT_TRUE(BuildCaptureList(std::string(64, ' '), drives_).empty());
  EXPECT_TRUE(BuildCaptureList(dir_.str() + "/NONE*.TXT", drives_).empty());
  EXPECT_TRUE(BuildCaptureList(dir_.str() + "/MISSING/CR*.TXT", drives_).empty());
  EXPECT_TRUE(BuildCaptureList(dir_.str() + "/", drives_).empty());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Runs the same scan with the capture file closed and with it held open during entries, and
// compares the two runs with each other instead of with fixed text. The files mix continuations, a
// lower-case name, a match on the last line and a second capture file, the places where closing
// and reopening could lose the position.
TEST_F(CaptureSearch, KeepingTheFileOpenDuringEntriesFindsTheSame) {
  std::string a = Capture("A.TXT", {Entry("FOO.ZIP", "First"), Pipe("and more"), "",
                                    Entry("foo.arj", "Second"), TextOnly("text only"),
                                    Entry("BAR.ZIP", "Third"), Entry("LAST.ZIP", "On the last")});
  std::string b = Capture("B.TXT", {Entry("ZED.ZIP", "From B")});
  const std::vector<FileEntry> waiting = {{"FOO.ZIP", 1},  {"FOO.ARJ", 2}, {"BAR.ZIP", 3},
                                          {"LAST.ZIP", 4}, {"ZED.ZIP", 5}, {"NO.ZIP", 6}};
  for (bool skip_ext : {false, true}) {
    std::vector<std::vector<std::string>> seen;
    std::vector<std::string> left;
    for (bool open : {false, true}) {
      // The recordings add up across runs, so they are emptied before each one; otherwise the
      // second run would contain the first.
      matches.clear();
      log.logged.clear();
      log.line_field.clear();
      keep_open = open;
      during_match = [&] {
        // While an entry is written the file is closed, or held deny-write.
        EXPECT_EQ(
            CheckWritable(a).code() == err::kSharing || CheckWritable(b).code() == err::kSharing,
            open);
      };
      Run({a, b}, waiting, skip_ext);
      std::vector<std::string> got;
      for (const auto& m : matches) {
        got.push_back(m.name + ": " + m.first_line);
        for (const auto& l : m.lines) got.push_back("  " + l);
      }
      // The lines shown while reading are compared too, so both ways have to read the same lines
      // in the same order, not just find the same files.
      got.insert(got.end(), log.line_field.begin(), log.line_field.end());
      seen.push_back(got);
      std::string rest;
      for (const auto& f : pending) rest += std::string(TrimRight(f.name)) + " ";
      left.push_back(rest);
    }
    // Index 0 is the run that closed the file, index 1 the run that kept it open.
    EXPECT_EQ(seen[0], seen[1]) << "skip_ext " << skip_ext;
    EXPECT_EQ(left[0], left[1]);
    EXPECT_TRUE(errors.empty());
  }
}

}  // namespace
}  // namespace dz
