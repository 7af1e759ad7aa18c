// Ending the program from deep inside a procedure (a file that cannot be used,
// the operator's choice in a stop dialog). The entry point catches it, so every
// window, lock and file is released by its destructor on the way out, the
// launch directory is made current again and the debug report is closed.
#pragma once

namespace dz {

struct ProgramExit {
  int code;
};

[[noreturn]] inline void EndProgram(int code) { throw ProgramExit{code}; }

}  // namespace dz
