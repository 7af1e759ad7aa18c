// The rule browse: the full-screen list of every redirection rule, from which
// the operator adds, changes and deletes rules through the rule form. It reads
// the whole rule file into memory, serving keys waiting between two reads, and
// reads it again after every form call. Touches the screen and the rule file
// it is handed (only through the form for writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/forms/forms.h"
#include "services/text/status.h"

namespace dz {

// A rule's row in the browse: priority ("n3"), word one, word two, listing
// and directory, each at its full width and one blank apart: 117 characters.
inline constexpr std::size_t kRuleDisplayWidth = 117;
std::string RuleDisplayLine(const RuleRecord& rule);

struct RuleListEntry {
  std::uint32_t record_number = 0;
  std::uint8_t priority = 0;
  std::string word_one;      // 15 characters
  std::string word_two;      // 15 characters
  std::string dest_listing;  // trailing blanks removed
  std::string dest_directory;
};

// The browse's in-memory list, kept sorted by priority, word one and word two
// (each ascending, byte order, trailing blanks ignored); rules that sort
// alike keep the order they were inserted in. Display lines are held beside
// the entries, in the same order, for the list field.
class RuleList {
 public:
  // Inserts the rule at its sorted place. On failure (kNoMemory) the list is
  // as it was.
  Status Insert(const RuleRecord& rule, std::uint32_t record_number);
  void Clear();
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // By index from 0.
  const RuleListEntry& at(std::size_t index) const { return entries_.at(index); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<RuleListEntry> entries_;
  std::vector<std::string> lines_;
};

// Runs the browse until the operator leaves it with Exit or Esc (while the
// list is being filled too), or by cancelling the first rule of an empty
// file. Below the list it shows the highlighted rule's listing and
// directory whole and its place ("n of N"); typing a word on the list
// finds the next rule whose first or second word begins with it.
// Opens the rule file through OpenRecordFile first (an open file is kept).
// Headless (no terminal, no operator) it returns at once.
void RunRuleBrowse(Forms& forms, RuleFile& rules);

}  // namespace dz
