// One finder run over the search directory: the progress screen, the file
// list less what the export listing already holds, and the three phases
// (archive probe, capture search, README probe or not-found entry).
#pragma once

#include <string>
#include <string_view>

#include "finder/finder_context.h"
#include "finder/run_summary.h"
#include "services/text/exit_codes.h"

namespace dz {

// The log line of a run whose search directory cannot be entered, followed
// by the directory as typed and, in brackets, the host path tried.
inline constexpr std::string_view kSearchDirectoryNotFound = "SEARCH DIRECTORY NOT FOUND: ";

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
// With `report`, each upload's outcome is recorded in it as well.
// A batch run's log ends with a line "NOT DONE: NAME: reason" for each file
// whose work was not all done, and then the closing line.
RunSummary RunFinder(ProgramState& program, RunReport* report = nullptr);

// "DONE: n FILES, n DESCRIBED, n NOT FOUND, n MOVED, n NOT DONE".
std::string ClosingLine(const RunSummary& summary);

// The program's exit code after a run (exit_codes.h): another station held
// the work, nothing was started, the run was interrupted, some work was not
// done, or everything was.
int RunExitCode(const RunSummary& summary);

}  // namespace dz
