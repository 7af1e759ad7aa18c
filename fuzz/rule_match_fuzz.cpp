// Which rule applies: rules and description lines from any bytes, the rule
// chosen in one pass over the lines compared with trying every rule's words
// in turn. The input is lines split at LF; up to the first empty line each
// line is a rule, its two words split at TAB; the rest are the description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rules/rule_set.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_choice_reference.h"

namespace {

constexpr std::size_t kWidth = 46;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string_view text = fuzz::AsText(data, size);
  std::vector<RuleRead> rows;
  std::vector<std::string> lines;
  bool in_rules = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (in_rules && line.empty()) {
      in_rules = false;
    } else if (in_rules) {
      const std::size_t tab = line.find('\t');
      RuleRead row;
      row.record.word_one = Fit(line.substr(0, tab), RuleRecord::kWordWidth);
      if (tab != std::string_view::npos)
        row.record.word_two = Fit(line.substr(tab + 1), RuleRecord::kWordWidth);
      rows.push_back(std::move(row));
    } else {
      lines.emplace_back(line);
    }
  }
  const RuleSet set(rows);
  if (set.FirstApplying(lines, kWidth) != testing::FirstApplyingOneByOne(rows, lines, kWidth))
    __builtin_trap();
  return 0;
}
