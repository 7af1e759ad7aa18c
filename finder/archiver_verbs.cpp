// Which archiver row an upload's name belongs to.
#include "finder/archiver_verbs.h"

#include "services/text/fixed_text.h"

namespace dz {

const ArchiverVerbs* ArchiverFor(std::string_view name) {
  const std::string upper = UpperAZ(name);
  for (const ArchiverVerbs& verbs : kArchivers)
    if (upper.find(verbs.extension) != std::string::npos) return &verbs;
  return nullptr;
}

}  // namespace dz
