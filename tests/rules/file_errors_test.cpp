// The file error procedures with the scripted forms backend: the Cause / File / Error report byte
// for byte, and OpenRecordFile on real rule files and listings, ending the program with the exit
// codes of each case.
#include "rules/file_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/scripted_session.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RawSql;
using testing::Rule;
using testing::SecondStation;

// The box is 9 x 53, centred: rows 9-17, columns 14-66 of the screen.
constexpr int kBoxTop = 9;
constexpr int kBoxLeft = 14;

using Session = testing::ScriptedSession;

// Runs `f` and returns the exit code it ended the program with, or nullopt
// when it returned.
template <typename F>
std::optional<int> ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return std::nullopt;
}

TEST(FileErrorReportTest, BuildsCauseFileAndErrorLinesEndedLineFeedCarriageReturn) {
  const Status not_found = Status::Error(2, "File not found", "C:\\BBS\\SMARTDIR");
  const Status no_name = Status::Error(43, "Record is held by another station");
  const Status blank_name = Status::Error(5, "Permission denied", "   ");
  struct Case {
    const char* what;
    Status pending;
    std::optional<std::string_view> cause;
    std::string expected;  // before padding to 180
  };
  const std::string x170(170, 'x');
  const std::string x200(200, 'x');
  const Case cases[] = {
      {"cause and file", not_found, "File could not be opened",
       "Cause: File could not be opened\n\rFile : C:\\BBS\\SMARTDIR\n\rError: 2 - File not "
       "found\n\r"},
      {"no cause", not_found, std::nullopt,
       "File : C:\\BBS\\SMARTDIR\n\rError: 2 - File not found\n\r"},
      {"no file name", no_name, "File Access Error",
       "Cause: File Access Error\n\rError: 43 - Record is held by another station\n\r"},
      {"blank file name", blank_name, std::nullopt, "Error: 5 - Permission denied\n\r"},
      // Trailing blanks of the cause stay: only the text's own padding is trimmed.
      {"cause with blanks", no_name, "Held   ",
       "Cause: Held   \n\rError: 43 - Record is held by another station\n\r"},
      {"cut at 180", not_found, x170, "Cause: " + x170 + "\n\rF"},
      {"cause alone too long", no_name, x200, "Cause: " + x200.substr(0, 173)},
  };
  for (const Case& c : cases) {
    std::string report = FileErrorReport(c.pending, c.cause);
    EXPECT_EQ(report, Fit(c.expected, 180)) << c.what;
    EXPECT_EQ(report.size(), 180u) << c.what;
  }
}

TEST(FileErrorReportTest, ReportsNothingWhenNoErrorIsPending) {
  Session s(/*headless=*/true);
  EXPECT_FALSE(ReportFileError(*s.forms, Status::Ok(), "File could not be opened"));
  EXPECT_THAT(s.backend->err_lines(), IsEmpty());
}

TEST(FileErrorReportTest, ShowsTheReportInTheStopDialog) {
  Session headless(/*headless=*/true);
  EXPECT_TRUE(ReportFileError(*headless.forms,
                              Status::Error(2, "File not found", "C:\\BBS\\SMARTDIR"),
                              "File could not be opened"));
  EXPECT_THAT(headless.backend->err_lines(),
              ElementsAre("Cause: File could not be opened", "File : C:\\BBS\\SMARTDIR",
                          "Error: 2 - File not found"));

  Session terminal(/*headless=*/false);
  terminal.backend->Push(key::kEnter);  // "Go on"
  EXPECT_TRUE(ReportFileError(*terminal.forms, Status::Error(90, "I/O error", "L.LST"), "Oops"));
  bool seen = false;
  for (const std::string& row : terminal.backend->seen_at_key().at(0)) {
    if (row.find("File : L.LST") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen);
}

class OpenRecordFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir_ / "SMARTDIR").string(); }
  static constexpr const char* kShown = "C:\\BBS\\SMARTDIR";

  // A rule file with two rules, closed.
  void MakeRuleFile() {
    RuleFile f(Path(), kShown);
    ASSERT_TRUE(f.Create().ok());
    ASSERT_TRUE(f.Open(RuleFile::kShared).ok());
    for (const RuleRecord& r : {Rule(5, "ARJ", "lha"), Rule(5, "ARJ", "ZIP")}) {
      f.record() = r;
      ASSERT_TRUE(f.Add().ok());
    }
  }

  testing::TempDir dir_;
  Session session_{/*headless=*/true};
};

TEST_F(OpenRecordFileTest, MissingRuleFileIsCreatedWithoutAWord) {
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), std::nullopt);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.Records(), 0u);
  EXPECT_THAT(session_.backend->err_lines(), IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(OpenRecordFileTest, OpenFileIsKeptAsItIs) {
  MakeRuleFile();
  RuleFile f(Path(), kShown);
  OpenRecordFile(*session_.forms, f);
  ASSERT_TRUE(f.SetByKey().ok());
  ASSERT_TRUE(f.Next().ok());
  const std::uint32_t current = f.RecordNumber();
  OpenRecordFile(*session_.forms, f);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.RecordNumber(), current);
  EXPECT_THAT(session_.backend->err_lines(), IsEmpty());
}

TEST_F(OpenRecordFileTest, FileOfAnotherLayoutEndsWithExitCode47AfterItsBox) {
  testing::WriteFile(Path(), "not a rule file\r\n");
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), 47);
  EXPECT_THAT(session_.backend->err_lines(),
              ElementsAre("      Data file mismatch", " Try again with the correct file",
                          "   Press OK to return to DOS"));
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(testing::ReadFile(Path()), "not a rule file\r\n");
}

TEST_F(OpenRecordFileTest, MismatchBoxIsShownOnTheScreenUntilOk) {
  ASSERT_EQ(RawSql(Path(), "CREATE TABLE SMART (A TEXT)"), "");
  Session terminal(/*headless=*/false);
  terminal.backend->Push(key::kEnter);
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*terminal.forms, f); }), 47);
  const std::vector<std::string>& shown = terminal.backend->seen_at_key().at(0);
  EXPECT_EQ(shown[kBoxTop + 1].substr(kBoxLeft + 3, 45), Fit("      Data file mismatch", 45));
  EXPECT_EQ(shown[kBoxTop + 3].substr(kBoxLeft + 3, 45), Fit("   Press OK to return to DOS", 45));
}

TEST_F(OpenRecordFileTest, InvalidKeyIsRebuiltAfterOneBoxAndTheRunGoesOn) {
  MakeRuleFile();
  ASSERT_EQ(RawSql(Path(), "DROP INDEX SMA_SK"), "");
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), std::nullopt);
  EXPECT_THAT(session_.backend->err_lines(),
              ElementsAre("   Key file is invalid", "Press OK to rebuild keyfile"));
  ASSERT_TRUE(f.is_open());
  // Opened shared again: another station can open it too.
  RuleFile other(Path(), kShown);
  EXPECT_TRUE(other.Open(RuleFile::kShared).ok()) << other.last().text();
  f.record() = Rule(5, "arj", "zip");
  EXPECT_EQ(f.Add().code(), err::kDuplicateKey);
}

TEST_F(OpenRecordFileTest, KeyThatCannotBeRebuiltWhileAnotherProcessUsesItEndsWith46) {
  MakeRuleFile();
  ASSERT_EQ(RawSql(Path(), "DROP INDEX SMA_SK"), "");
  const std::string path = Path();
  // Another station has the file open (its share mode is all it needs).
  SecondStation holder([&] {
    auto* keep = new SharedFile;
    return SharedFile::Open(path, ShareMode::FromDosCode(0x42), keep).ok() ? 'y' : 'n';
  });
  ASSERT_EQ(holder.answer(), 'y');

  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), 46);
  EXPECT_THAT(session_.backend->err_lines(),
              ElementsAre("   Key file is invalid", "Press OK to rebuild keyfile",
                          "  The file cannot be repaired", "while other stations are using it",
                          "   Press OK to return to DOS"));
  EXPECT_FALSE(f.is_open());
  holder.Finish();
  // Nothing was lost; with the other station gone the key is mended.
  Session again(/*headless=*/true);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*again.forms, f); }), std::nullopt);
  EXPECT_EQ(f.Records(), 2u);
}

TEST_F(OpenRecordFileTest, RulesSharingAKeyCannotBeRebuiltAndTheBoxSaysWhy) {
  MakeRuleFile();
  ASSERT_EQ(RawSql(Path(), "DROP INDEX SMA_SK; INSERT INTO SMART VALUES (5, 'arj', 'zip', '', '')"),
            "");
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), 46);
  EXPECT_THAT(session_.backend->err_lines(),
              ElementsAre("   Key file is invalid", "Press OK to rebuild keyfile",
                          "  The file cannot be repaired", "40 - Two rules have the same key",
                          "   Press OK to return to DOS"));
  // Nothing was dropped to make the key fit.
  EXPECT_EQ(f.Open(RuleFile::kExclusive).code(), err::kKeyInvalid);
  EXPECT_EQ(f.Records(), 3u);
}

TEST_F(OpenRecordFileTest, FileLockedByAnotherStationIsReportedAndEndsWithExitCode32) {
  MakeRuleFile();
  const std::string path = Path();
  SecondStation other([&] {
    auto* theirs = new RuleFile(path, kShown);
    return theirs->Open(RuleFile::kExclusive).ok() ? 'y' : 'n';
  });
  ASSERT_EQ(other.answer(), 'y');
  RuleFile f(Path(), kShown);
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), 32);
  const auto& lines = session_.backend->err_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Cause: File could not be opened");
  EXPECT_EQ(lines[1], "File : C:\\BBS\\SMARTDIR");
  EXPECT_THAT(lines[2], ::testing::StartsWith("Error: 32 - "));
  EXPECT_FALSE(f.is_open());
}

TEST_F(OpenRecordFileTest, RuleFileThatCannotBeCreatedIsReportedAndEndsWithExitCode90) {
  RuleFile f((dir_ / "NO_SUCH_DIR" / "SMARTDIR").string(), "C:\\NO_SUCH\\SMARTDIR");
  EXPECT_EQ(ExitCodeOf([&] { OpenRecordFile(*session_.forms, f); }), 90);
  const auto& lines = session_.backend->err_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Cause: File could not be opened");
  EXPECT_EQ(lines[1], "File : C:\\NO_SUCH\\SMARTDIR");
  EXPECT_EQ(lines[2], "Error: 3 - Path not found");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NO_SUCH_DIR"));
}

TEST_F(OpenRecordFileTest, ReadOnlyRuleFileIsReportedClearly) {
  MakeRuleFile();
  std::filesystem::permissions(Path(), std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::string path = Path();
  // Run by an ordinary user: permissions do not bind the superuser.
  SecondStation station([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 's';
    Session headless(/*headless=*/true);
    RuleFile f(path, kShown);
    auto code = ExitCodeOf([&] { OpenRecordFile(*headless.forms, f); });
    const auto& lines = headless.backend->err_lines();
    bool clear = lines.size() == 3 && lines[0] == "Cause: File could not be opened" &&
                 lines[1] == "File : C:\\BBS\\SMARTDIR" && lines[2].starts_with("Error: 5 - ");
    return code == 90 && clear ? 'y' : 'n';
  });
  EXPECT_EQ(station.answer(), 'y');
  // Nothing was changed.
  std::filesystem::permissions(Path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  RuleFile f(Path(), kShown);
  ASSERT_TRUE(f.Open(RuleFile::kShared).ok());
  EXPECT_EQ(f.Records(), 2u);
}

TEST_F(OpenRecordFileTest, MissingListingIsCreatedEmptyAndAnExistingOneKeptWhole) {
  const std::string listing = (dir_ / "ANSI.LST").string();
  TextFile t(80);
  OpenRecordFile(*session_.forms, t, listing, "C:\\FILES\\ANSI.LST");
  ASSERT_TRUE(t.is_open());
  EXPECT_EQ(t.name(), "C:\\FILES\\ANSI.LST");
  EXPECT_EQ(testing::ReadFile(listing), "");
  ASSERT_TRUE(t.Append("FOO.ZIP").ok());
  t.Close();

  TextFile again(80);
  OpenRecordFile(*session_.forms, again, listing, "C:\\FILES\\ANSI.LST");
  ASSERT_TRUE(again.is_open());
  EXPECT_EQ(testing::ReadFile(listing), "FOO.ZIP\r\n");
  // A second call for the open file changes nothing.
  OpenRecordFile(*session_.forms, again, listing, "C:\\FILES\\ANSI.LST");
  EXPECT_TRUE(again.is_open());
  EXPECT_THAT(session_.backend->err_lines(), IsEmpty());
}

TEST_F(OpenRecordFileTest, ListingThatCannotBeCreatedIsReportedAndEndsWithExitCode4) {
  TextFile t(80);
  EXPECT_EQ(ExitCodeOf([&] {
              OpenRecordFile(*session_.forms, t, (dir_ / "GONE" / "X.LST").string(),
                             "C:\\GONE\\X.LST");
            }),
            4);
  const auto& lines = session_.backend->err_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "File : C:\\GONE\\X.LST");
  EXPECT_EQ(lines[2], "Error: 3 - Path not found");
}

}  // namespace
}  // namespace dz
