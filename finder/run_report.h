// The run's record for board scripts (--report FILE): JSON Lines, one object
// per upload (its name and size, where its description came from, the lines
// written, the listing it went to, where it was moved, what was added to the
// archive, what was not done and why), then one object for the run with its
// closing counts and exit code. Texts are UTF-8 (the listings' CP437 shown
// as its characters). The file is written whole or not at all. Touches only
// that file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "finder/run_state.h"
#include "finder/run_summary.h"
#include "services/text/status.h"

namespace dz {

class RunReport {
 public:
  struct Upload {
    std::string name;
    std::int64_t size = 0;
    // "described", "not found", "not done" or "left undone" (a stop ended
    // the run before it).
    std::string outcome = "left undone";
    std::string source;                 // "FILE_ID.DIZ", "capture", "README"; empty when none
    std::vector<std::string> lines;     // as written, CP437
    std::string listing;                // the listing it went to
    std::string moved_to;               // the rule's directory; empty when not moved
    std::vector<std::string> added;     // what was put into the archive
    std::vector<std::string> not_done;  // what was not done, with why
  };

  // The uploads a run is about to describe, in their order.
  void Begin(const std::vector<FileEntry>& files);
  // The record of `name` (as listed); one is made for a name not begun.
  Upload& For(std::string_view name);

  // The JSON Lines text: every upload, then the run.
  std::string Text(const RunSummary& summary, int exit_code, bool dry_run) const;
  // Writes Text to `path` through a temporary file renamed over it.
  Status Write(const std::string& path, const RunSummary& summary, int exit_code,
               bool dry_run) const;

 private:
  std::vector<Upload> uploads_;
  std::map<std::string, std::size_t, std::less<>> by_name_;
};

// `text` as a JSON string: UTF-8 kept where it is valid, other bytes read as
// CP437, control characters escaped.
std::string JsonString(std::string_view text);

}  // namespace dz
