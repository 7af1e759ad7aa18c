// The file and directory picker: a window over the set-up screen in which the
// operator walks directories, changes the mask and chooses one file, whose
// path goes into a file-name setting. It changes the process's current
// directory while it is open (the window follows it) and makes the directory
// it started in current again on every way out.
#pragma once

#include "services/settings/program_state.h"

namespace dz {

// Starts in \PCB\MAIN on the current drive (where it is when that cannot be
// listed) with the mask "*."; Ok stores the chosen path in the export file
// setting (at most 63 characters).
void ExportFilePicker(ProgramState& p);

// Starts in the current directory with the mask "*.*"; Ok stores the chosen
// path in the import setting (at most 64 characters).
void ImportFilePicker(ProgramState& p);

}  // namespace dz
