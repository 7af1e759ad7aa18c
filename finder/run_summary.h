// What a finder run did: the closing counts that the batch log's closing line,
// the interactive end line and the exit code are made from.
#pragma once

#include <string>
#include <vector>

namespace dz {

// A file whose work was not all done, and why (one log line each, above the
// closing line; never cut at column 80 in batch output).
struct NotDoneFile {
  std::string name;    // the file's name as listed, trailing blanks removed
  std::string reason;  // the whole reason, e.g. "ENTRY NOT WRITTEN: No space left on device"
};

struct RunSummary {
  int files = 0;             // files to describe, after those already listed
  int described = 0;         // entries with a description (moved ones included)
  int not_found = 0;         // "** Description Not Found **" entries
  int moved = 0;             // files redirected to a rule's directory
  int left_undone = 0;       // files given no entry because the run was stopped
  bool interrupted = false;  // a stop request ended the run (StopRequested)
  // Files whose work was not all done (counted as NOT DONE in the closing
  // line); a run with any ends with kExitNotAllDone.
  std::vector<NotDoneFile> not_done;
  // The host path of a search directory that could not be entered (the run
  // did nothing); empty otherwise.
  std::string missing_search_directory;
  bool in_use = false;  // another station held the search directory or the export listing
};

// What the closing line and the end line count as not done: the files named
// in not_done and those a stop left without an entry.
inline int NotDoneCount(const RunSummary& s) {
  return static_cast<int>(s.not_done.size()) + s.left_undone;
}

}  // namespace dz
