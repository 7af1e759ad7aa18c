#include "rules/rule_set.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "services/text/fixed_text.h"

namespace dz {

RulePass::Step RulePass::Take(const Status& read) {
  if (read.ok()) return Step::kRule;
  if (read.code() == err::kFileNotFound) return Step::kEnd;  // removed by another station meanwhile
  if (read.text() == last_failure_) return Step::kEnd;
  last_failure_ = read.text();
  return read.code() == err::kLayoutMismatch ? Step::kSkipped : Step::kSkippedAndEnd;
}

RuleSet::RuleSet(std::vector<RuleRead> rows) : rows_(std::move(rows)) {
  const std::size_t n = rows_.size();
  end_ = n;
  told_.assign(n, false);
  tried_.assign(n, false);
  rules_.resize(n);
  std::vector<std::string> words;
  std::unordered_map<std::string, std::uint32_t> numbers;
  auto number = [&](std::string_view word) {
    std::string key = UpperAZ(TrimRight(word));
    auto [it, added] =
        numbers.try_emplace(std::move(key), static_cast<std::uint32_t>(words.size()));
    if (added) words.push_back(it->first);
    return it->second;
  };
  RulePass pass;
  for (std::size_t i = 0; i < n && end_ == n; ++i) {
    switch (pass.Take(rows_[i].status)) {
      case RulePass::Step::kRule: {
        const RuleRecord& r = rows_[i].record;
        if (IsBlank(r.word_one)) break;
        tried_[i] = true;
        rules_[i].one = number(r.word_one);
        if (!IsBlank(r.word_two)) rules_[i].two = number(r.word_two);
        break;
      }
      case RulePass::Step::kSkipped:
        told_[i] = true;
        break;
      case RulePass::Step::kSkippedAndEnd:
        told_[i] = true;
        end_ = i + 1;
        break;
      case RulePass::Step::kEnd:
        end_ = i;
        break;
    }
  }
  first_told_ = end_;
  for (std::size_t i = 0; i < end_; ++i) {
    if (told_[i]) {
      first_told_ = i;
      break;
    }
  }
  scan_ = KeywordScan(words);
  users_.resize(words.size());
  for (std::size_t i = 0; i < end_; ++i) {
    if (!tried_[i]) continue;
    const auto row = static_cast<std::uint32_t>(i);
    users_[rules_[i].one].push_back(row);
    if (rules_[i].two != kNoWord && rules_[i].two != rules_[i].one)
      users_[rules_[i].two].push_back(row);
  }
}

bool RuleSet::Told(std::size_t row) const { return row < end_ && told_[row]; }

std::size_t RuleSet::FirstApplying(const std::vector<std::string>& lines, std::size_t width) const {
  if (scan_.keyword_count() == 0) return kNone;
  std::vector<std::uint32_t> found;
  std::string upper;
  for (const std::string& line : lines) {
    upper.assign(line, 0, std::min(line.size(), width));
    for (char& c : upper) c = UpperAZ(c);
    scan_.Scan(upper, found);
  }
  if (found.empty()) return kNone;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  auto holds = [&](std::uint32_t word) {
    return std::binary_search(found.begin(), found.end(), word);
  };
  std::size_t best = kNone;
  for (std::uint32_t word : found) {
    // Each word's rows ascend: the first that applies is the word's best.
    for (std::uint32_t row : users_[word]) {
      if (row >= best) break;
      const Rule& r = rules_[row];
      if (r.two == kNoWord || (holds(r.one) && holds(r.two))) {
        best = row;
        break;
      }
    }
  }
  return best;
}

}  // namespace dz
