// One look at a directory for the picker: its subdirectories (the parent as
// "..\" first, then every other one, DOS names or not) and its DOS files
// matching the mask, each sorted by name. Reads the directory through the
// DOS layer; changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/status.h"

namespace dz {

inline constexpr std::string_view kNoMatch = "  NO MATCH  ";
inline constexpr std::string_view kParentShown = "..\\";
// The width of a list row.
inline constexpr std::size_t kPickerListColumns = 14;

struct PickerEntry {
  std::string shown;      // the row's text, at most kPickerListColumns wide
  std::string host_name;  // the name on the host; ".." for the parent, empty for kNoMatch
  std::string dos_name;   // the DOS name, when the entry has one
  bool parent = false;
  bool no_match = false;
};

struct PickerListing {
  Status status;  // the directory could not be read
  std::vector<PickerEntry> directories;
  // The files matching the mask, or the one entry kNoMatch.
  std::vector<PickerEntry> files;
};

// Lists `host_dir` (a native path). The parent is offered everywhere but at
// the host root. Directories sort by name ignoring case; files are DOS files
// only (long names are no files the run would take), matched by the DOS
// wildcard rules.
PickerListing ListForPicker(const std::string& host_dir, std::string_view mask);

}  // namespace dz
