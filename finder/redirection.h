// Smart directory redirection: the operator's keyword rules send a described
// file to another directory and its entry to that directory's listing.
#pragma once

#include "finder/finder_context.h"
#include "finder/listing_format.h"

namespace dz {

// Tries the rules in key order on the cleaned `lines`. True when the file was
// moved and its entry appended to the rule's listing (`lines` is then
// emptied); false when the entry belongs in the export listing.
bool Redirect(FinderContext& context, const FileEntry& file, const ListingRecord& first,
              DescriptionLines& lines);

}  // namespace dz
