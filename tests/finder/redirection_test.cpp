// Redirection inside one process, on a real rule file and real directories:
// which descriptions a rule applies to, what the log and the status row show,
// and the start of the rules when the file changes under the run.
#include "finder/redirection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/dos/share.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/finder/recording_log.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ReadLines;
using testing::RecordingLog;
using testing::Rule;
using testing::TempDir;
using testing::WriteFile;

DescriptionLines Lines(const std::vector<std::string>& texts) {
  DescriptionLines lines;
  for (const auto& t : texts) lines.push_back(Fit(t, kLineWidth));
  return lines;
}

// A search directory UP holding FOO.ZIP, a destination DEST, a rule file, and
// the context of a run over UP.
class Scene {
 public:
  Scene() {
    fs::create_directory(tmp_ / "UP");
    fs::create_directory(tmp_ / "DEST");
    WriteFile(tmp_ / "UP" / "FOO.ZIP", "zip");
    auto backend = std::make_unique<ScriptedBackend>(/*headless=*/true);
    backend_ = backend.get();
    forms_ = std::make_unique<Forms>(std::move(backend));
    const std::string path = (tmp_ / "SMARTDIR").string();
    rules_.SetName(path, path);
    EXPECT_TRUE(rules_.Create().ok());
    EXPECT_TRUE(rules_.Open(RuleFile::kShared).ok());
    program_.forms = forms_.get();
    program_.rules = &rules_;
  }

  fs::path upload() const { return tmp_ / "UP" / "FOO.ZIP"; }
  fs::path dest() const { return tmp_ / "DEST"; }
  std::string listing() const { return (tmp_ / "DEST.DIR").string(); }
  std::string dest_dir() const { return dest().string() + "/"; }

  void AddRule(unsigned priority, std::string_view one, std::string_view two) {
    rules_.record() = Rule(priority, one, two, listing(), dest_dir());
    ASSERT_TRUE(rules_.Add().ok()) << rules_.last().text();
  }

  bool Try(DescriptionLines& lines) { return Try(lines, nullptr); }
  bool Try(DescriptionLines& lines, RuleCursor* cursor) {
    FinderContext context{program_, log_, {}, "01/02/93", (tmp_ / "UP").string(), {}, {}, {}, {}};
    FileEntry file{"FOO.ZIP", 3};
    ListingRecord first = PrepareFirstLine(file, context.run_date);
    if (cursor) return Redirect(context, *cursor, file, first, lines);
    return Redirect(context, file, first, lines);
  }

  bool Moved() const {
    return !fs::exists(tmp_ / "UP" / "FOO.ZIP") && fs::exists(dest() / "FOO.ZIP");
  }
  const std::vector<std::string>& calls() const { return log_.calls; }
  const std::vector<std::string>& dialogs() const { return backend_->err_lines(); }
  RuleFile& rules() { return rules_; }

 private:
  TempDir tmp_;
  ScriptedBackend* backend_ = nullptr;
  std::unique_ptr<Forms> forms_;
  RuleFile rules_;
  ProgramState program_;
  RecordingLog log_;
};

struct MatchCase {
  const char* word_one;
  const char* word_two;
  std::vector<std::string> lines;
  bool moves;
};

TEST(Redirect, AppliesARuleWhenTheDescriptionHoldsItsWords) {
  const MatchCase cases[] = {
      {"GAME", "", {"Games and Tools"}, true},
      {"game", "", {"A GAME for two"}, true},
      {"DOOM", "", {"Play DOOMSDAY now"}, true},
      {" DOOM", "", {"DOOMSDAY levels"}, false},
      {" DOOM", "", {"New DOOMSDAY levels"}, true},
      {"FONT PACK", "", {"a font", "pack"}, false},
      {"FONT PACK", "", {"The Font Pack deluxe"}, true},
      {"ZIP", "", {"", "", "zipped"}, true},
      {"WINDOWS", "FONT", {"For Windows 3.1", "a second line", "TrueType fonts"}, true},
      {"WINDOWS", "FONT", {"For Windows 3.1", "a second line"}, false},
      {"WINDOWS", "FONT", {"TrueType fonts"}, false},
      {"WINDOWS", "FONT", {"windows font"}, true},
      {"GAMES", "", {"GAME"}, false},
  };
  for (const MatchCase& c : cases) {
    Scene scene;
    scene.AddRule(1, c.word_one, c.word_two);
    DescriptionLines lines = Lines(c.lines);
    EXPECT_EQ(scene.Try(lines), c.moves) << c.word_one << " & " << c.word_two;
    EXPECT_EQ(scene.Moved(), c.moves) << c.word_one << " & " << c.word_two;
    EXPECT_EQ(lines.empty(), c.moves) << "moved lines are emptied, others kept";
  }
}

// Left in both places, the upload would be described again by the next run:
// when it cannot be removed after its copy, the copy and its entry go again,
// and the destination listing is byte for byte what it was.
TEST(Redirect, AnUploadThatCannotBeRemovedAfterItsCopyTakesBackTheCopyAndItsEntry) {
  const struct {
    const char* what;
    std::optional<std::string> listing;  // nullopt: none yet
  } cases[] = {
      {"no listing yet", std::nullopt},
      {"a listing with entries", "OLD.ZIP             1  01-01-94  Kept\r\n"},
      {"a listing ending in Ctrl-Z", "OLD.ZIP             1  01-01-94  Kept\r\n\x1a"},
      {"a last line without its end", "OLD.ZIP             1  01-01-94  Kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.AddRule(1, "GAME", "");
    if (c.listing) WriteFile(scene.listing(), *c.listing);
    SharedFile held;  // another station reads it and denies writing
    ASSERT_TRUE(
        SharedFile::Open(scene.upload().string(), ShareMode::FromDosCode(0x20), &held).ok());
    DescriptionLines lines = Lines({"Games"});
    EXPECT_FALSE(scene.Try(lines));
    EXPECT_FALSE(fs::exists(scene.dest() / "FOO.ZIP"));
    EXPECT_EQ(ReadFile(scene.upload()), "zip");
    if (c.listing)
      EXPECT_EQ(ReadFile(scene.listing()), *c.listing);
    else
      EXPECT_FALSE(fs::exists(scene.listing()));
    EXPECT_FALSE(lines.empty()) << "the entry goes to the export listing";
    const auto& calls = scene.calls();
    const bool said = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("log:FOO.ZIP NOT REMOVED AFTER ITS MOVE: ");
    });
    EXPECT_TRUE(said) << ::testing::PrintToString(calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "log:NO REDIRECTION KEY WORDS FOUND.");
  }
}

TEST(Redirect, ShowsEachRuleOnTheStatusRowAndEndsWithTheNotFoundLine) {
  Scene scene;
  scene.AddRule(1, "WINDOWS  ", "FONT");
  scene.AddRule(2, "arj", "");
  scene.AddRule(3, "", "BLANK FIRST");
  DescriptionLines lines = Lines({"Nothing to see"});
  EXPECT_FALSE(scene.Try(lines));
  const std::vector<std::string> want = {
      "log:ATTEMPTING TO MOVE FOO.ZIP",
      "scroll",
      "status:CHECKING FOR WINDOWS & FONT IN THE DESCRIPTION.",
      "status:CHECKING FOR arj IN THE DESCRIPTION.",
      "log:NO REDIRECTION KEY WORDS FOUND.",
  };
  EXPECT_EQ(scene.calls(), want);
  EXPECT_TRUE(scene.dialogs().empty());
  EXPECT_EQ(lines, Lines({"Nothing to see"}));
}

TEST(Redirect, AMoveLogsNothingAfterTheRuleThatApplied) {
  Scene scene;
  scene.AddRule(1, "GAME", "");
  scene.AddRule(2, "TOOL", "");
  DescriptionLines lines = Lines({"Games", "  and tools"});
  ASSERT_TRUE(scene.Try(lines));
  const std::vector<std::string> want = {"log:ATTEMPTING TO MOVE FOO.ZIP", "scroll",
                                         "status:CHECKING FOR GAME IN THE DESCRIPTION."};
  EXPECT_EQ(scene.calls(), want);
  // Lines go to a redirection listing as they stand, leading blanks too.
  const std::string date = "01-02-93";
  const std::vector<std::string> entry = {"FOO.ZIP             3  " + date + "  Games",
                                          std::string(31, ' ') + "|   and tools"};
  EXPECT_EQ(ReadLines(scene.listing()), entry);
}

TEST(Redirect, AnEmptyRuleFileHandsTheEntryBackSilently) {
  Scene scene;
  DescriptionLines lines = Lines({"Games"});
  EXPECT_FALSE(scene.Try(lines));
  EXPECT_TRUE(scene.calls().empty());
  EXPECT_TRUE(scene.dialogs().empty());
  EXPECT_FALSE(fs::exists(scene.listing()));
}

// Rules that another station changes between the count and the first read.
class ShiftingRules : public RuleCursor {
 public:
  ShiftingRules(int empty_positionings, RuleRecord rule)
      : empty_(empty_positionings), rule_(std::move(rule)) {}
  std::uint32_t Records() override { return 1; }
  RuleRecord& record() override { return buffer_; }
  Status SetByKeyFromRecord() override {
    ++positionings_;
    priorities_.push_back(buffer_.priority);
    left_ = positionings_ > empty_ ? 1 : 0;
    return Status::Ok();
  }
  bool AtEnd() override { return left_ == 0; }
  Status Next() override {
    if (left_ == 0) return Status::Error(err::kFileNotFound, "End of file");
    --left_;
    buffer_ = rule_;
    return Status::Ok();
  }
  int positionings() const { return positionings_; }
  const std::vector<int>& priorities() const { return priorities_; }

 private:
  int empty_;
  RuleRecord rule_;
  RuleRecord buffer_;
  int positionings_ = 0;
  int left_ = 0;
  std::vector<int> priorities_;
};

TEST(Redirect, PositionsOnceMoreAfterAPrematureEndOfFile) {
  for (int empty : {1, 2}) {
    Scene scene;
    ShiftingRules cursor(empty, Rule(7, "GAME", "", scene.listing(), scene.dest_dir()));
    cursor.record().priority = 9;  // left over from an earlier read
    DescriptionLines lines = Lines({"Games"});
    const bool moved = scene.Try(lines, &cursor);
    EXPECT_EQ(scene.dialogs(), std::vector<std::string>{"PREMATURE END OF FILE!"});
    EXPECT_EQ(cursor.positionings(), 2) << "one retry only";
    EXPECT_EQ(cursor.priorities(), (std::vector<int>{0, 0})) << "both from a cleared key";
    EXPECT_EQ(moved, empty == 1);
    EXPECT_EQ(scene.Moved(), empty == 1);
    if (empty == 2) {
      EXPECT_EQ(scene.calls().back(), "log:NO REDIRECTION KEY WORDS FOUND.");
    }
  }
}

TEST(Redirect, ARuleThatDoesNotFitTheLayoutIsSkippedWithALogLine) {
  Scene scene;
  scene.AddRule(2, "GAME", "");
  scene.rules().Close();
  const std::string path = scene.rules().host_path();
  ASSERT_EQ(testing::RawSql(path, "INSERT INTO SMART VALUES (1, 'GAME', '', 'X.DIR', '/" +
                                      std::string(50, 'd') + "/')"),
            "");
  ASSERT_TRUE(scene.rules().Open(RuleFile::kShared).ok());
  DescriptionLines lines = Lines({"Games"});
  EXPECT_TRUE(scene.Try(lines));
  ASSERT_GE(scene.calls().size(), 3u);
  EXPECT_EQ(scene.calls()[2].rfind("log:RULE SKIPPED: Rule record ", 0), 0u) << scene.calls()[2];
  EXPECT_TRUE(scene.Moved());
}

// A rule file whose reads fail and never reach the end, as a damaged file
// did: every read fails the same way, or each with its own record.
class FailingRules : public RuleCursor {
 public:
  explicit FailingRules(int code, bool same_text) : code_(code), same_text_(same_text) {}
  std::uint32_t Records() override { return 3; }
  RuleRecord& record() override { return buffer_; }
  Status SetByKeyFromRecord() override { return Status::Ok(); }
  bool AtEnd() override { return reads_ >= 1000; }
  Status Next() override {
    ++reads_;
    const std::string which = same_text_ ? "2" : std::to_string(reads_);
    return Status::Error(code_,
                         "Rule record " + which + " does not fit the record layout (PRIORITY)");
  }
  int reads() const { return reads_; }

 private:
  int code_;
  bool same_text_;
  int reads_ = 0;
  RuleRecord buffer_;
};

TEST(Redirect, AReadThatFailsTheSameWayTwiceEndsTheRules) {
  Scene scene;
  DescriptionLines lines = Lines({"a game"});
  FailingRules same(err::kLayoutMismatch, /*same_text=*/true);
  EXPECT_FALSE(scene.Try(lines, &same));
  EXPECT_EQ(same.reads(), 2);
  const std::string skipped =
      "log:RULE SKIPPED: Rule record 2 does not fit the record layout (PRIORITY)";
  EXPECT_EQ(std::count(scene.calls().begin(), scene.calls().end(), skipped), 1);
  EXPECT_EQ(scene.calls().back(), "log:NO REDIRECTION KEY WORDS FOUND.");

  // Records that each fail in their own way are each named and passed over.
  Scene other;
  FailingRules each(err::kLayoutMismatch, /*same_text=*/false);
  EXPECT_FALSE(other.Try(lines, &each));
  EXPECT_EQ(each.reads(), 1000);
}

}  // namespace
}  // namespace dz
