// End-to-end dry runs (--dry-run) of the real program: a board whose real
// run would change a good deal is left byte for byte as it was, and the
// entries the dry run tells are exactly those the real run then writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "finder/dry_run.h"
#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/finder/busy_board.h"
#include "tests/finder/finder_fixture.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

// The told entries by listing, each listing's records in the order told.
std::map<std::string, std::vector<std::string>> Told(const std::string& out) {
  std::map<std::string, std::vector<std::string>> told;
  std::vector<std::string>* into = nullptr;
  for (const std::string& line : testing::TextLines(out)) {
    if (line.rfind(kWouldEnter, 0) == 0) {
      into = &told[line.substr(line.rfind(" IN ") + 4)];
    } else if (line.rfind(kEntryMark, 0) == 0) {
      EXPECT_NE(into, nullptr) << line;
      if (into != nullptr) into->push_back(line.substr(kEntryMark.size()));
    }
  }
  return told;
}

TEST(DryRun, ChangesNothingAndTellsTheEntriesTheRealRunThenWrites) {
  testing::BusyBoard board;
  const auto before = testing::SnapshotTree(board.dir());
  ProgramResult dry = board.Run({"--dry-run"});
  // CLASH.ZIP's move cannot be done, and the dry run says so as the real run does.
  ASSERT_EQ(dry.exit_code, 4) << dry.out << dry.err;
  EXPECT_TRUE(testing::SnapshotTree(board.dir()) == before) << "the dry run changed the tree";
  EXPECT_NE(dry.out.find(std::string(kDryRunMessage) + "\n"), std::string::npos) << dry.out;
  for (const char* told :
       {"WOULD MOVE GAMEZ.ZIP TO ", "WOULD MOVE LZHED.LZH TO ",
        "WOULD ADD THE MESSAGE FILE TO TOOLS.ZIP\n", "WOULD ADD THE MESSAGE FILE TO ARJED.ARJ\n",
        "WOULD ADD FILE_NFO.DIZ TO CAPPED.ZIP\n"})
    EXPECT_NE(dry.out.find(told), std::string::npos) << told << "\n" << dry.out;
  // The failed move is told on standard error, as the real run's is.
  EXPECT_NE(dry.err.find("Error Copying CLASH.ZIP"), std::string::npos) << dry.err;

  const auto told = Told(dry.out);
  ASSERT_EQ(told.size(), 2u) << dry.out;
  const std::vector<std::string> listing_before = ReadLines(board.listing());

  ProgramResult real = board.Run();
  ASSERT_EQ(real.exit_code, 4) << real.err;
  std::vector<std::string> written = ReadLines(board.listing());
  written.erase(written.begin(), written.begin() + static_cast<long>(listing_before.size()));
  ASSERT_TRUE(told.count(board.listing()));
  EXPECT_EQ(told.at(board.listing()), written);
  ASSERT_TRUE(told.count(board.games_listing()));
  EXPECT_EQ(told.at(board.games_listing()), ReadLines(board.games_listing()));
  // The real run did what was told.
  EXPECT_TRUE(fs::exists(board.dir() / "GAMES" / "GAMEZ.ZIP"));
  EXPECT_TRUE(fs::exists(board.dir() / "GAMES" / "LZHED.LZH"));
  EXPECT_EQ(ReadFile(board.dir() / "GAMES" / "CLASH.ZIP"), "the operator's own");
  EXPECT_EQ(testing::ReadArchiveMembers(board.dir() / "UP" / "CAPPED.ZIP").count("FILE_NFO.DIZ"),
            1u);

  // Told again on the tree the real run left: nothing is left to enter.
  const auto after = testing::SnapshotTree(board.dir());
  ProgramResult again = board.Run({"--dry-run"});
  ASSERT_EQ(again.exit_code, 0);
  EXPECT_TRUE(Told(again.out).empty()) << again.out;
  EXPECT_TRUE(testing::SnapshotTree(board.dir()) == after);
}

// The size a told entry gives for `name`, or -1.
long ToldSize(const std::vector<std::string>& records, const std::string& name) {
  for (const std::string& record : records) {
    std::istringstream in(record);
    std::string first;
    long size = -1;
    if (in >> first >> size && first == name) return size;
  }
  return -1;
}

TEST(DryRun, TriesTheAddsOnCopiesOutsideTheTreeAndLeavesNoneBehind) {
  const struct {
    const char* name;
    bool temp_there;
    // The told size of TOOLS.ZIP: with the message file in, or as it stands.
    bool with_message;
    const char* said;
  } cases[] = {
      {"a temporary directory to work in", true, true, "WOULD ADD THE MESSAGE FILE TO TOOLS.ZIP\n"},
      {"no temporary directory", false, false, "SIZE AFTER THE ADDS TO TOOLS.ZIP NOT KNOWN: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::BusyBoard board;
    testing::TempDir temp;
    const fs::path tmpdir = c.temp_there ? temp.path() : temp / "GONE";
    const auto before = testing::SnapshotTree(board.dir());
    ProgramResult dry = board.Run({"--dry-run"}, {"TMPDIR=" + tmpdir.string()});
    ASSERT_EQ(dry.exit_code, 4) << dry.out << dry.err;
    EXPECT_TRUE(testing::SnapshotTree(board.dir()) == before) << "the dry run changed the tree";
    EXPECT_TRUE(testing::ListTree(temp.path()).empty()) << "a copy was left behind";
    EXPECT_NE(dry.out.find(c.said), std::string::npos) << dry.out;
    const long told = ToldSize(Told(dry.out)[board.listing()], "TOOLS.ZIP");
    const auto now = static_cast<long>(fs::file_size(board.dir() / "UP" / "TOOLS.ZIP"));
    if (c.with_message)
      EXPECT_GT(told, now);
    else
      EXPECT_EQ(told, now);
  }
}

TEST(DryRun, MakesNoRuleFileListingOrDebugReport) {
  testing::BatchRun run;
  run.Settings({"DEBUG=1"});
  WriteFile(run.up() / "A.TXT", "x");
  const auto before = testing::SnapshotTree(run.dir().path());
  ProgramResult r = run.Run({"--dry-run"}, {"DRIVE_C=" + run.dir().str()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(testing::SnapshotTree(run.dir().path()) == before)
      << "no SMARTDIR, FILES.DIR or DEBUGNFO.TXT is made";
  EXPECT_EQ(Told(r.out)[run.listing().string()],
            std::vector<std::string>{testing::BatchRun::NotFoundLine("A.TXT", 1)});
}

TEST(DryRun, IsForBatchRunsOnly) {
  testing::BatchRun run;
  run.Settings();
  const auto before = testing::SnapshotTree(run.dir().path());
  ProgramResult r = run.Run({"INT=YES", "--dry-run"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "dizscout: --dry-run is for batch runs; nothing was done.\n");
  EXPECT_TRUE(testing::SnapshotTree(run.dir().path()) == before);
}

}  // namespace
}  // namespace dz
