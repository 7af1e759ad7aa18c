// The rule that applies, found by trying every rule's words in turn on every
// line: the plain reading that the one-pass choice of RuleSet is checked
// against, by the tests and the fuzz target alike. No test framework here.
#pragma once

#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "services/text/fixed_text.h"

namespace dz::testing {

inline std::size_t FirstApplyingOneByOne(const std::vector<RuleRead>& rows,
                                         const std::vector<std::string>& lines, std::size_t width) {
  auto holds = [&](const std::string& word) {
    const std::string wanted = UpperAZ(TrimRight(word));
    for (const std::string& line : lines)
      if (UpperAZ(Fit(line, width)).find(wanted) != std::string::npos) return true;
    return false;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RuleRecord& r = rows[i].record;
    if (IsBlank(r.word_one)) continue;
    if (holds(r.word_one) && (IsBlank(r.word_two) || holds(r.word_two))) return i;
  }
  return RuleSet::kNone;
}

}  // namespace dz::testing
