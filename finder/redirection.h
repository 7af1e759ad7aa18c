// Smart directory redirection: the operator's keyword rules send a described
// file to another directory and its entry to that directory's listing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "finder/finder_context.h"
#include "finder/listing_format.h"
#include "rules/rule_file.h"
#include "rules/rule_set.h"
#include "services/text/status.h"

namespace dz {

// Where a moved file and its entry went.
struct MoveTarget {
  std::string listing;    // the rule's listing, as the rule names it
  std::string directory;  // the rule's directory, as the rule names it
};

// Tries the rules in key order on the cleaned `lines`. True when the file was
// moved and its entry appended to the rule's listing (`lines` is then
// emptied, and `target`, when given, says where); false when the entry
// belongs in the export listing.
// `before_move` runs when a rule applies, before its listing is opened.
bool Redirect(FinderContext& context, const FileEntry& file, const ListingRecord& first,
              DescriptionLines& lines, const std::function<void()>& before_move = {},
              MoveTarget* target = nullptr);

// What redirection reads of the rule file. The rule file itself provides it;
// a test stands in for a file that other stations change meanwhile.
class RuleCursor {
 public:
  virtual ~RuleCursor() = default;
  virtual std::uint32_t Records() = 0;
  virtual RuleRecord& record() = 0;
  virtual Status SetByKeyFromRecord() = 0;
  virtual bool AtEnd() = 0;
  virtual Status Next() = 0;
  // The rules from where the cursor was set, read on until the pass over
  // them ends (RulePass). This reads them with Next; the rule file gives
  // the set it keeps.
  virtual std::shared_ptr<const RuleSet> ReadRules();
};

// Redirect, reading the rules through `rules` instead of context.rules().
bool Redirect(FinderContext& context, RuleCursor& rules, const FileEntry& file,
              const ListingRecord& first, DescriptionLines& lines,
              const std::function<void()>& before_move = {}, MoveTarget* target = nullptr);

}  // namespace dz
