#include "finder/finder_context.h"

#include "services/files/temp_file.h"

namespace dz {

void SweepTemps(FinderContext& context, const std::string& host_dir) {
  std::string dir = host_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!context.swept_directories.insert(dir).second) return;
  const int removed = RemoveStaleTemps(dir);
  if (removed > 0) {
    context.log.Log("REMOVED " + std::to_string(removed) + " LEFTOVER TEMPORARY FILES IN " + dir);
  }
}

}  // namespace dz
