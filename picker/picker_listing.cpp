// The picker's listing of one directory, through the DOS layer's views.
#include "picker/picker_listing.h"

#include <algorithm>
#include <utility>

#include "picker/picker_names.h"
#include "services/dos/dos_view.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

struct Keyed {
  std::string key;
  PickerEntry entry;
};

std::vector<PickerEntry> SortedByKey(std::vector<Keyed> keyed) {
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.entry.host_name < b.entry.host_name;
  });
  std::vector<PickerEntry> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.entry));
  return out;
}

}  // namespace

PickerListing ListForPicker(const std::string& host_dir, std::string_view mask) {
  PickerListing out;
  DirectoryView dirs = ListSubdirectories(host_dir);
  if (!dirs.status.ok()) {
    out.status = dirs.status;
    return out;
  }
  DirectoryView files = ListDirectoryNames(host_dir, mask);
  if (!files.status.ok()) {
    out.status = files.status;
    return out;
  }

  std::vector<Keyed> keyed;
  keyed.reserve(dirs.entries.size());
  for (DosEntry& d : dirs.entries) {
    PickerEntry e;
    e.shown = d.name.empty() ? CutAtEnd(ShownName(d.host_name), kPickerListColumns) : d.name;
    e.dos_name = std::move(d.name);
    e.host_name = std::move(d.host_name);
    keyed.push_back({UpperAZ(e.host_name), std::move(e)});
  }
  if (host_dir != "/") {
    PickerEntry parent;
    parent.shown = std::string(kParentShown);
    parent.host_name = "..";
    parent.parent = true;
    out.directories.push_back(std::move(parent));
  }
  for (PickerEntry& e : SortedByKey(std::move(keyed))) out.directories.push_back(std::move(e));

  keyed.clear();
  keyed.reserve(files.entries.size());
  for (DosEntry& f : files.entries) {
    PickerEntry e;
    e.shown = f.name;
    e.dos_name = std::move(f.name);
    e.host_name = std::move(f.host_name);
    keyed.push_back({e.dos_name, std::move(e)});
  }
  out.files = SortedByKey(std::move(keyed));
  if (out.files.empty()) {
    PickerEntry none;
    none.shown = std::string(kNoMatch);
    none.no_match = true;
    out.files.push_back(std::move(none));
  }
  return out;
}

}  // namespace dz
