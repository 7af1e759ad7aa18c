#include "finder/finder_context.h"

#include "services/files/lock_reach.h"
#include "services/files/temp_file.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// The directory without a trailing separator, or empty when this run swept it.
std::string FirstSweep(FinderContext& context, const std::string& host_dir) {
  std::string dir = host_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!context.swept_directories.insert(dir).second) return {};
  return dir;
}

void LogRemoved(FinderContext& context, int removed, const std::string& dir) {
  if (removed > 0) {
    context.log.Log("REMOVED " + std::to_string(removed) + " LEFTOVER TEMPORARY FILES IN " + dir);
  }
}

}  // namespace

void FinderContext::NoteNotDone(std::string_view file, std::string_view reason) {
  const std::string name(TrimRight(file));
  for (NotDoneFile& f : not_done) {
    if (f.name != name) continue;
    if (f.reason.find(reason) == std::string::npos) f.reason.append("; ").append(reason);
    return;
  }
  not_done.push_back({name, std::string(reason)});
}

void SweepTemps(FinderContext& context, const std::string& host_dir) {
  const std::string dir = FirstSweep(context, host_dir);
  if (!dir.empty()) LogRemoved(context, RemoveStaleTemps(dir), dir);
}

void SweepTemps(FinderContext& context, const std::string& host_dir,
                const std::vector<std::string>& names) {
  const std::string dir = FirstSweep(context, host_dir);
  if (!dir.empty()) LogRemoved(context, RemoveStaleTemps(dir, names), dir);
}

void NoteLocksThatStayHere(FinderContext& context, const std::string& host_dir) {
  std::string dir = host_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || !context.lock_checked_directories.insert(dir).second) return;
  const std::string because = LocksStayLocalBecause(dir);
  if (!because.empty())
    context.log.Log("LOCKS ON " + dir + " DO NOT REACH OTHER MACHINES (" + because + ")");
}

}  // namespace dz
