// What a dry run (--dry-run) tells instead of writing: each entry as it
// would be appended, in listing form. Touches only the log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "finder/finder_context.h"

namespace dz {

// The log line of a dry run's start.
inline constexpr std::string_view kDryRunMessage =
    "DRY RUN: NO FILE IS CREATED, CHANGED, MOVED OR REMOVED";

// The line before an entry's records: "WOULD ENTER FOO.ZIP IN <listing>".
inline constexpr std::string_view kWouldEnter = "WOULD ENTER ";
// Each record of a told entry follows on a line of its own, after this mark,
// without trailing blanks and never cut, as the listing would hold it.
inline constexpr std::string_view kEntryMark = "> ";

// Tells the entry of `file` that a real run would append to `listing`.
void TellEntry(FinderContext& context, std::string_view file, std::string_view listing,
               const std::vector<std::string>& records);

}  // namespace dz
