// One finder run over the search directory: the progress screen, the file
// list less what the export listing already holds, and the three phases
// (archive probe, capture search, README probe or not-found entry).
#pragma once

#include <string>
#include <string_view>

#include "finder/finder_context.h"

namespace dz {

// What a run did, for the end of an interactive run and the exit code.
struct RunSummary {
  int files = 0;             // files to describe, after those already listed
  int described = 0;         // entries with a description (moved ones included)
  int not_found = 0;         // "** Description Not Found **" entries
  int moved = 0;             // files redirected to a rule's directory
  int left_undone = 0;       // files given no entry because the run was stopped
  bool interrupted = false;  // a stop request ended the run (StopRequested)
  // The host path of a search directory that could not be entered (the run
  // did nothing); empty otherwise.
  std::string missing_search_directory;
  bool in_use = false;  // another station held the search directory or the export listing
};

// The log line of a run whose search directory cannot be entered, followed
// by the directory as typed and, in brackets, the host path tried.
inline constexpr std::string_view kSearchDirectoryNotFound = "SEARCH DIRECTORY NOT FOUND: ";

// The exit code of a batch run that found its search directory or export
// listing in use by another station: the sharing error's code.
inline constexpr int kExitInUse = 32;

// The log line of a run that a stop request ended.
inline constexpr std::string_view kRunInterruptedMessage = "RUN INTERRUPTED: ";

// Runs once with the program's settings; the current directory is the same
// again when it returns. A stop request (services/text/stop_request.h) is
// looked at before each file is begun: the file in hand is finished, the
// rest get no entry, and the log says "RUN INTERRUPTED: n FILES LEFT UNDONE".
// An interactive run (RunMode 1) keeps its progress screen, with what it did
// on row 24, until a key is pressed.
// One search directory is described by one run at a time: a run that finds
// it, or the export listing, in use by another station says so and touches
// nothing.
RunSummary RunFinder(ProgramState& program);

}  // namespace dz
