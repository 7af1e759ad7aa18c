// One finder run over the search directory: the progress screen, the file
// list less what the export listing already holds, and the three phases
// (archive probe, capture search, README probe or not-found entry).
#pragma once

#include "finder/finder_context.h"

namespace dz {

// Runs once with the program's settings; the current directory is the same
// again when it returns.
void RunFinder(ProgramState& program);

}  // namespace dz
