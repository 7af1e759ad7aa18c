// The program's temporary files on a real directory: one pattern, a lock
// while alive, and the sweep that removes only what a killed run left.
#include "services/files/temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ListTree;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(TempFile, KnowsItsOwnNamesAndNoOthers) {
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {".dizscout-AbC123", true},
      {".dizscout-AbC123-journal", true},  // SQLite's, beside a new rule file
      {".dizscout-AbC123.xYz789", true},   // libzip's, beside the archive it rewrites
      {".dizscout-AbC12", false},          // one character short
      {".dizscout-AbC1234", false},
      {".dizscout-AbC12!", false},
      {".dizscout-AbC123.xYz78", false},
      {".dizscout-AbC123-journalx", false},
      {".dizscout.lock", false},  // the search directory's lock
      {"FOO.ZIP.AbC123", false},  // could be the operator's
      {".dzcopy-AbC123", false},
      {"dizscout-AbC123", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempName(c.name), c.ours) << c.name;
}

TEST(TempFile, TheSweepRemovesLeftoversAndKeepsWhatALiveProcessHolds) {
  TempDir dir;
  TempFile live;
  ASSERT_TRUE(TempFile::Create(dir.str(), live).ok());
  WriteFile(live.path() + "-journal", "journal of a live create");
  const std::string live_name = fs::path(live.path()).filename().string();
  // What killed runs left: never locked now.
  for (const char* name : {".dizscout-AbC123", ".dizscout-AbC123-journal",
                           ".dizscout-XyZ789.QwE456", ".dizscout-Jou000-journal"})
    WriteFile(dir / name, "left");
  // The operator's own files, whatever they look like.
  for (const char* name : {"FOO.ZIP", "FOO.ZIP.AbC123", ".dizscout-notours", ".dizscout.lock"})
    WriteFile(dir / name, "own");

  EXPECT_EQ(RemoveStaleTemps(dir.str()), 4);
  std::vector<std::string> kept = {".dizscout-notours",    ".dizscout.lock", live_name,
                                   live_name + "-journal", "FOO.ZIP",        "FOO.ZIP.AbC123"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(ListTree(dir.path()), kept);
  live.Discard();
  EXPECT_EQ(RemoveStaleTemps(dir.str()), 1) << "the journal of a file gone";
}

TEST(TempFile, PlacingNeverReplacesUnlessAskedAndLeavesNoTemporaryName) {
  TempDir dir;
  WriteFile(dir / "TARGET", "the operator's");
  TempFile t;
  ASSERT_TRUE(TempFile::Create(dir.str(), t).ok());
  ASSERT_EQ(::write(t.fd(), "new", 3), 3);
  EXPECT_EQ(t.PlaceAs((dir / "TARGET").string(), Placing::kNoReplace).code(), err::kFileExists);
  EXPECT_EQ(ReadFile(dir / "TARGET"), "the operator's");
  EXPECT_TRUE(fs::exists(t.path()));
  ASSERT_TRUE(t.PlaceAs((dir / "NEW").string(), Placing::kNoReplace).ok());
  ASSERT_TRUE(t.PlaceAs((dir / "NEW").string(), Placing::kNoReplace).code() != 0);
  EXPECT_EQ(ReadFile(dir / "NEW"), "new");
  EXPECT_EQ(ListTree(dir.path()), (std::vector<std::string>{"NEW", "TARGET"}));

  TempFile missing;
  EXPECT_EQ(TempFile::Create((dir / "NONE").string(), missing).code(), err::kPathNotFound);
}

TEST(TempFile, ASecondNameOfAFileGoesWithoutTouchingTheFile) {
  TempDir dir;
  WriteFile(dir / "A.ZIP", "archive");
  TempFile second;
  ASSERT_TRUE(TempFile::LinkTo((dir / "A.ZIP").string(), second).ok());
  EXPECT_TRUE(IsTempName(fs::path(second.path()).filename().string()));
  EXPECT_EQ(ReadFile(second.path()), "archive");
  // Placed onto the file it names: only the second name goes.
  ASSERT_TRUE(second.PlaceAs((dir / "A.ZIP").string(), Placing::kReplace).ok());
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(ReadFile(dir / "A.ZIP"), "archive");
}

}  // namespace
}  // namespace dz
