// The redirection rules as one read of the rule file gave them, in SMA:SK
// order, with their words prepared once for every description they are tried
// on: which rule applies to a description is found in one pass over its
// lines, however many rules there are. Touches no file.
//
// A rule applies when its first word (trailing blanks off, upper-cased a to z
// only; leading blanks count) occurs in one of the lines, and, for a rule with
// a second word, that word too, in the same line or another. A rule whose
// first word is blank never applies. Each line is looked at as its first
// `width` characters; a word never runs from one line into the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/keyword_scan.h"
#include "services/text/status.h"

namespace dz {

// How a pass over the rules takes each read in turn: a record that does not
// fit the layout is passed over with a word to the operator, any other
// failure ends the rules after that word, the end of the file ends them
// silently, and a failure just like the one before ends them silently too
// (a read that fails the same way twice would fail so for ever).
class RulePass {
 public:
  enum class Step { kRule, kSkipped, kSkippedAndEnd, kEnd };
  Step Take(const Status& read);

 private:
  std::string last_failure_;
};

class RuleSet {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  RuleSet() = default;
  explicit RuleSet(std::vector<RuleRead> rows);

  const std::vector<RuleRead>& rows() const { return rows_; }
  // The rows a pass takes, from the first: those after a read that ends the
  // rules are never looked at.
  std::size_t end() const { return end_; }
  // True for a row whose failure the pass tells (RULE SKIPPED).
  bool Told(std::size_t row) const;
  // The first row told; end() when none is.
  std::size_t first_told() const { return first_told_; }
  // True for a row holding a rule that may apply (its first word is not blank).
  bool Tried(std::size_t row) const { return row < end_ && rows_[row].status.ok() && tried_[row]; }

  // The first row, in key order, whose rule applies to `lines`; kNone when
  // none does.
  std::size_t FirstApplying(const std::vector<std::string>& lines, std::size_t width) const;

 private:
  struct Rule {
    std::uint32_t one = 0;  // keyword numbers
    std::uint32_t two = kNoWord;
  };
  static constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;

  std::vector<RuleRead> rows_;
  std::size_t end_ = 0;
  std::size_t first_told_ = 0;
  std::vector<bool> told_;
  std::vector<bool> tried_;
  std::vector<Rule> rules_;  // by row; meaningful where Tried
  KeywordScan scan_;
  // For each keyword, the rows using it (as either word), ascending.
  std::vector<std::vector<std::uint32_t>> users_;
};

}  // namespace dz
