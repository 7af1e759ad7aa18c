// The files of the search directory that a run describes, and the check that
// leaves out those the export listing already holds.
#pragma once

#include <string>
#include <vector>

#include "finder/run_state.h"
#include "services/files/text_file.h"
#include "services/text/status.h"

namespace dz {

struct FileListing {
  Status status;                     // the directory could not be read
  std::vector<FileEntry> files;      // ascending by NAME
  std::vector<std::string> not_dos;  // host names that are no DOS files, left untouched
  std::vector<std::string> hidden;   // names beginning with a dot, for the sweeps
};

// Normal files of `host_dir` by their DOS names; names ending in "$$$" are
// skipped; sorted ascending by NAME.
FileListing BuildFileList(const std::string& host_dir);

// Reads `listing` from its first line to its end and removes from `files`
// (sorted) every file named by an entry's first line, the name compared with
// case. With `recheck`, placeholder entries ("**...") are passed over so their
// files are described again.
void RemoveListedFiles(std::vector<FileEntry>& files, TextFile& listing, bool recheck);

}  // namespace dz
