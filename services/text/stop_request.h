// A request to end a run after the file in hand: made by a signal handler or
// by the operator on the progress screen, and looked at by the
// finder before it begins each file, so that an entry is written whole or not
// begun. This flag is the one state the program shares with its signal
// handlers; every call is async-signal-safe.
#pragma once

#include "services/text/exit_codes.h"

namespace dz {

void RequestStop() noexcept;
bool StopRequested() noexcept;
void ClearStopRequest() noexcept;

// A stop from outside: SIGTERM, SIGINT, SIGHUP or a terminal that has gone.
// It is a stop request too, and nobody is left to answer a question: screens
// answer as they do headless, and a screen waiting for a key ends the program.
void RequestStopFromOutside() noexcept;
bool StopFromOutside() noexcept;

}  // namespace dz
