// Descriptions out of captured text files: file listings taken from other
// boards, or earlier upload listings, named by the import setting (one file or
// a DOS mask). The capture list is built once per run; the capture phase then
// reads those files line by line for the uploads still waiting. Capture files
// are only ever read (opened for reading, others denied write); everything the
// run does with a match happens through the callbacks, while the capture file
// is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "finder/listing_format.h"
#include "finder/progress_log.h"
#include "finder/run_state.h"
#include "services/dos/dos_path.h"
#include "services/text/status.h"

namespace dz {

inline constexpr std::size_t kMaxCaptureLines = 251;
inline constexpr std::size_t kCapturePathWidth = 80;
inline constexpr std::string_view kCheckingCaptureMessage = "CHECKING FOR DESCRIPTIONS IN ";
inline constexpr std::string_view kIncorrectEofText = "Incorrect EOF flag";

// The capture files named by `import_spec`: the DOS view of its directory
// (the text up to its last "\" or "/"; the current directory when it has
// none) filtered by the mask after it, regular files only. Each path is that
// directory text as written followed by the entry's name; the list is sorted
// by text, so CR10.TXT comes before CR2.TXT. A blank setting, a missing
// directory or a mask that matches nothing gives an empty list.
std::vector<std::string> BuildCaptureList(std::string_view import_spec, const DriveTable& drives);

// The key that SKIPEXT compares: the first eight characters of the name, and
// when they hold a "." everything up to it followed by "ZIP", cut to eight.
// FOO.ARJ gives FOO.ZIP, ABCDEFGH.ARJ gives ABCDEFGH, README.TXT gives README.Z.
// Trailing blanks are removed.
std::string MatchKey(std::string_view name);

// What the run does while the scan waits; the first three must be set.
struct CaptureCallbacks {
  // A waiting file was found described: `file` has left the pending list,
  // `lines` holds its description (at most 251 lines) and `first` its
  // prepared first line. Clean-up, writing and FILE_NFO.DIZ happen here;
  // the lines are emptied afterwards.
  std::function<void(const FileEntry& file, DescriptionLines& lines, ListingRecord& first)>
      on_match;
  // A capture file could not be opened, closed, reopened or positioned.
  std::function<void(const Status& status)> report_file_error;
  // The stop dialog; true when the operator goes on.
  std::function<bool(std::string_view text)> stop_dialog;
  // Optional: asked before a waiting file is taken; true ends the phase there
  // (the file stays pending).
  std::function<bool()> stop_requested;
};

struct CaptureSettings {
  std::string run_date;   // MM/DD/YY
  bool skip_ext = false;  // SKIPEXT: names compared by MatchKey
  // Nothing the run does with a match can move or write a capture file (no
  // redirection, no FILE_NFO.DIZ): the file may then stay open while the
  // entry is written, and the scan only goes back to the matched line.
  bool keep_open = false;
};

// The capture phase. Scans `capture_files` in order while `pending` is not
// empty, each opened by its full path (the file being scanned is the scan's
// own state; the import setting is never written). A waiting file is
// described from the first line that names it: with SKIPEXT off by its exact
// name, with it on by MatchKey, the lowest waiting name first. On return
// `pending` holds the files still waiting, in ascending name order.
void RunCapturePhase(const std::vector<std::string>& capture_files, std::vector<FileEntry>& pending,
                     const DriveTable& drives, const CaptureSettings& settings, ProgressLog& log,
                     const CaptureCallbacks& callbacks);

}  // namespace dz
