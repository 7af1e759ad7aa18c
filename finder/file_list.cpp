#include "finder/file_list.h"

#include <algorithm>

#include "finder/listing_format.h"
#include "services/dos/dos_view.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// Names ending in "$$$" are temporary files of DOS programs.
bool IsSkippedName(std::string_view name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, "$$$") == 0;
}

}  // namespace

FileListing BuildFileList(const std::string& host_dir) {
  FileListing out;
  DosFileList list = ListDosFiles(host_dir);
  out.status = list.status;
  out.not_dos = std::move(list.not_dos);
  std::size_t kept = 0;
  for (const DosFile& f : list.files) kept += !IsSkippedName(f.name);
  out.files.reserve(kept);
  for (DosFile& f : list.files) {
    if (IsSkippedName(f.name)) continue;
    // Padding keeps a 12-character name within the string itself.
    f.name.resize(kNameWidth, ' ');
    out.files.push_back({std::move(f.name), f.size, f.stamp});
  }
  out.hidden = std::move(list.hidden);
  // The DOS view comes sorted by its names, which blank padding leaves in
  // the same order; only names it does not expect would need a sort.
  const auto by_name = [](const FileEntry& a, const FileEntry& b) {
    return CompareText(a.name, b.name) < 0;
  };
  if (!std::is_sorted(out.files.begin(), out.files.end(), by_name))
    std::sort(out.files.begin(), out.files.end(), by_name);
  return out;
}

void RemoveListedFiles(std::vector<FileEntry>& files, TextFile& listing, bool recheck) {
  // A binary search finds the first name that is not smaller, as walking the
  // sorted list would; removals are marked and swept once at the end.
  std::vector<bool> listed(files.size(), false);
  std::string line;
  // A listing that cannot be positioned reads nothing below, so nothing is
  // taken for listed and every file is described.
  (void)listing.GoToFirst();
  while (!listing.AtEnd()) {
    if (!listing.ReadNext(line).ok()) break;
    ListingRecord record = ListingRecord::FromLine(line);
    if (!IsEntryFirstLine(record)) continue;
    if (recheck && IsPlaceholder(record)) continue;
    auto it = std::lower_bound(
        files.begin(), files.end(), record.filename,
        [](const FileEntry& f, const std::string& name) { return CompareText(f.name, name) < 0; });
    if (it != files.end() && CompareText(it->name, record.filename) == 0)
      listed[static_cast<std::size_t>(it - files.begin())] = true;
  }
  std::size_t keep = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (listed[i]) continue;
    if (keep != i) files[keep] = std::move(files[i]);
    ++keep;
  }
  files.resize(keep);
}

}  // namespace dz
