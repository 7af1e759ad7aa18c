#include "finder/dry_run.h"

#include "services/forms/forms.h"
#include "services/text/fixed_text.h"

namespace dz {

void TellEntry(FinderContext& context, std::string_view file, std::string_view listing,
               const std::vector<std::string>& records) {
  context.log.Log(std::string(kWouldEnter) + std::string(TrimRight(file)) + " IN " +
                  std::string(TrimRight(listing)));
  // Past the log's width: the records are the prediction, whole.
  for (const std::string& record : records)
    context.forms().LogLine(std::string(kEntryMark) + std::string(TrimRight(record)));
}

}  // namespace dz
