// A stop request ends a run between two files: in-process runs over a real
// directory, with the headless forms service reading back the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "finder/run.h"
#include "rules/rule_file.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/stop_request.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;
using testing::TempDir;
using testing::WriteFile;

// Runs the finder in-process over a directory UP of three files. The rule file and the listing
// path lie beside UP, not in it, so the expected count stays at 3.
class StoppedRun : public ::testing::Test {
 protected:
  // The raw backend pointer is taken before the move hands ownership to Forms; it stays usable
  // only while forms_ lives. EXPECT rather than ASSERT is used because a constructor cannot return
  // early from a fatal failure.
  StoppedRun() {
    fs::create_directory(tmp_ / "UP");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) WriteFile(tmp_ / "UP" / name, "x");
    auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
    backend_ = backend.get();
    forms_ = std::make_unique<Forms>(std::move(backend));
    const std::string rules = (tmp_ / "SMARTDIR").string();
    rules_.SetName(rules, rules);
    EXPECT_TRUE(rules_.Create().ok());
    EXPECT_TRUE(rules_.Open(RuleFile::kShared).ok());
    program_.forms = forms_.get();
    program_.rules = &rules_;
    program_.settings.search_directory = (tmp_ / "UP").string();
    program_.settings.import_spec = (tmp_ / "CAPTURE.TXT").string();
    program_.settings.export_file = listing().string();
    program_.settings.use_smart = "N";
  }
  // The stop request outlives the fixture, so without this reset one test's request could end the
  // next test's run.
  ~StoppedRun() override { ClearStopRequest(); }

  fs::path listing() const { return tmp_ / "FILES.DIR"; }
  const std::vector<std::string>& log() const { return backend_->out_lines(); }

  // Members are destroyed in reverse order: program_, which points at forms_ and rules_, goes
  // first, and the directory holding the rule file goes last.
  TempDir tmp_;
  ScriptedBackend* backend_ = nullptr;
  std::unique_ptr<Forms> forms_;
  RuleFile rules_;
  ProgramState program_;
};

TEST_F(StoppedRun, ARequestBeforeTheFirstFileLeavesEveryFileUndoneAndSaysSo) {
  RequestStop();
  RunSummary summary = RunFinder(program_);
  EXPECT_TRUE(summary.interrupted);
  EXPECT_EQ(summary.files, 3);
  EXPECT_EQ(summary.left_undone, 3);
  EXPECT_EQ(summary.described + summary.not_found, 0);
  EXPECT_THAT(log(), Contains("RUN INTERRUPTED: 3 FILES LEFT UNDONE"));
  EXPECT_EQ(testing::ReadFile(listing()), "");
}

// No CAPTURE.TXT is ever written, so all three files count as not found, yet each still gets one
// line in the listing.
TEST_F(StoppedRun, WithoutARequestEveryFileGetsItsEntryAndTheSummaryCountsThem) {
  RunSummary summary = RunFinder(program_);
  EXPECT_FALSE(summary.interrupted);
  EXPECT_EQ(summary.files, 3);
  EXPECT_EQ(summary.not_found, 3);
  EXPECT_EQ(summary.left_undone, 0);
  EXPECT_THAT(log(), Not(Contains(::testing::HasSubstr("RUN INTERRUPTED"))));
  EXPECT_EQ(testing::ReadLines(listing()).size(), 3u);
}

}  // namespace
}  // namespace dz
