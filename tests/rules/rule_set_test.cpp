// Which rule applies to a description: a table of rules and descriptions,
// each naming the rule that must win, and the same choice checked against
// trying every rule's words one by one on many generated cases.
#include "rules/rule_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/rules/rule_choice_reference.h"
#include "tests/rules/rule_test_support.h"

namespace dz {
namespace {

using testing::Rule;

constexpr std::size_t kWidth = 46;

RuleRead Ok(const RuleRecord& r) { return RuleRead{Status::Ok(), r}; }
RuleRead Bad(int code, const std::string& text) {
  return RuleRead{Status::Error(code, text), RuleRecord()};
}

struct Case {
  const char* what;
  std::vector<RuleRead> rows;  // in key order
  std::vector<std::string> lines;
  std::size_t winner;  // a row, or kNone
};

constexpr std::size_t kNone = RuleSet::kNone;

TEST(RuleSet, TheFirstRuleInKeyOrderWhoseWordsTheDescriptionHoldsWins) {
  const std::string at_end = std::string(42, '.') + "GAME";  // columns 43-46
  const std::string past_end = std::string(44, '.') + "GAME";
  const Case cases[] = {
      {"one word, any letter case", {Ok(Rule(1, "game", ""))}, {"Games and Tools"}, 0},
      {"a substring", {Ok(Rule(1, "DOOM", ""))}, {"Play DOOMSDAY now"}, 0},
      {"no word", {Ok(Rule(1, "GAME", ""))}, {"A tool"}, kNone},
      {"the first of two that apply",
       {Ok(Rule(1, "TOOL", "")), Ok(Rule(5, "GAME", ""))},
       {"Game tools"},
       0},
      {"a later rule when the first does not apply",
       {Ok(Rule(1, "TOOL", "")), Ok(Rule(5, "GAME", ""))},
       {"A game"},
       1},
      {"both words, in different lines",
       {Ok(Rule(1, "WINDOWS", "FONT"))},
       {"For Windows 3.1", "a second line", "TrueType fonts"},
       0},
      {"one of two words only", {Ok(Rule(1, "WINDOWS", "FONT"))}, {"For Windows 3.1"}, kNone},
      {"the other of two words only", {Ok(Rule(1, "WINDOWS", "FONT"))}, {"TrueType fonts"}, kNone},
      {"a two-word rule before the one-word rule of its first word",
       {Ok(Rule(5, "ARJ", "ZIP")), Ok(Rule(5, "ARJ", ""))},
       {"ARJ and ZIP"},
       0},
      {"the one-word rule when the second word is missing",
       {Ok(Rule(5, "ARJ", "ZIP")), Ok(Rule(5, "ARJ", ""))},
       {"ARJ only"},
       1},
      {"the same word twice", {Ok(Rule(1, "GAME", "game"))}, {"a GAME"}, 0},
      {"a blank first word is never applied",
       {Ok(Rule(1, "", "GAME")), Ok(Rule(2, "TOOL", ""))},
       {"game tool"},
       1},
      {"leading blanks count", {Ok(Rule(1, " DOOM", ""))}, {"DOOMSDAY levels"}, kNone},
      {"leading blanks after a word", {Ok(Rule(1, " DOOM", ""))}, {"New DOOMSDAY"}, 0},
      {"trailing blanks do not count", {Ok(Rule(1, "GAME   ", ""))}, {"GAME"}, 0},
      {"inner blanks within one line", {Ok(Rule(1, "FONT PACK", ""))}, {"The Font Pack"}, 0},
      {"never across lines", {Ok(Rule(1, "FONT PACK", ""))}, {"a font", "pack"}, kNone},
      {"nor across the line's end", {Ok(Rule(1, "TPA", ""))}, {"a font", "pack"}, kNone},
      {"a word in columns 43 to 46", {Ok(Rule(1, "GAME", ""))}, {at_end}, 0},
      {"a word past column 46 is not in the line", {Ok(Rule(1, "GAME", ""))}, {past_end}, kNone},
      {"a longer word does not match its start", {Ok(Rule(1, "GAMES", ""))}, {"GAME"}, kNone},
      {"words inside each other",
       {Ok(Rule(1, "OOMSX", "")), Ok(Rule(2, "DOOMSDAY", "SDAY")), Ok(Rule(3, "OOM", ""))},
       {"doomsday"},
       1},
      {"a word found only after a longer near-miss", {Ok(Rule(1, "ABABC", ""))}, {"ABABABC"}, 0},
      {"suffix words end together",
       {Ok(Rule(1, "HERS", "")), Ok(Rule(2, "SHE", "HE"))},
       {"USHERS"},
       0},
      {"case folds a to z only",
       {Ok(Rule(1, "\x82T\x82", "")), Ok(Rule(2, "\x90", ""))},
       {"\x82t\x82 \x82"},
       0},
      {"a byte above z is not folded", {Ok(Rule(1, "\x90", ""))}, {"\x82"}, kNone},
      {"a record that does not fit is passed over",
       {Ok(Rule(1, "NOPE", "")), Bad(err::kLayoutMismatch, "record 2"), Ok(Rule(3, "GAME", ""))},
       {"game"},
       2},
      {"any other failure ends the rules",
       {Bad(err::kIoError, "disk"), Ok(Rule(3, "GAME", ""))},
       {"game"},
       kNone},
      {"the end of the file ends the rules",
       {Bad(err::kFileNotFound, "End of file"), Ok(Rule(3, "GAME", ""))},
       {"game"},
       kNone},
      {"a failure like the one before ends the rules",
       {Bad(err::kLayoutMismatch, "same"), Bad(err::kLayoutMismatch, "same"),
        Ok(Rule(3, "GAME", ""))},
       {"game"},
       kNone},
      {"no lines", {Ok(Rule(1, "GAME", ""))}, {}, kNone},
      {"no rules", {}, {"game"}, kNone},
  };
  for (const Case& c : cases) {
    const RuleSet set(c.rows);
    EXPECT_EQ(set.FirstApplying(c.lines, kWidth), c.winner) << c.what;
  }
}

TEST(RuleSet, TellsTheFailuresPassedOverAndWhereThePassEnds) {
  const RuleSet set({Ok(Rule(1, "A", "")), Bad(err::kLayoutMismatch, "record 2"),
                     Ok(Rule(3, "", "B")), Bad(err::kIoError, "disk"), Ok(Rule(5, "C", ""))});
  EXPECT_EQ(set.end(), 4u);
  EXPECT_EQ(set.first_told(), 1u);
  const bool told[] = {false, true, false, true, false};
  const bool tried[] = {true, false, false, false, false};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(set.Told(i), told[i]) << i;
    EXPECT_EQ(set.Tried(i), tried[i]) << i;
  }
  EXPECT_EQ(RuleSet({Ok(Rule(1, "A", ""))}).first_told(), 1u) << "none told: the end";
}

TEST(RuleSet, ChoosesAsTryingEveryRuleOneByOneWould) {
  // A small alphabet makes words overlap and repeat often.
  std::mt19937 random(24);
  auto text = [&](std::size_t longest) {
    static const char kLetters[] = "abAB ";
    std::string s(random() % (longest + 1), ' ');
    for (char& c : s) c = kLetters[random() % 5];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<RuleRead> rows;
    const int rules = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < rules; ++i)
      rows.push_back(Ok(Rule(static_cast<unsigned>(i), text(5), random() % 2 ? text(4) : "")));
    std::vector<std::string> lines;
    for (int i = static_cast<int>(random() % 4); i > 0; --i) lines.push_back(text(60));
    const RuleSet set(rows);
    ASSERT_EQ(set.FirstApplying(lines, kWidth), testing::FirstApplyingOneByOne(rows, lines, kWidth))
        << "round " << round;
  }
}

}  // namespace
}  // namespace dz
