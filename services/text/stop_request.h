// A request to end a run after the file in hand: made by a signal handler in
// batch mode or by the operator on the progress screen, and looked at by the
// finder before it begins each file, so that an entry is written whole or not
// begun. This flag is the one state the program shares with its signal
// handlers; every call is async-signal-safe.
#pragma once

#include "services/text/exit_codes.h"

namespace dz {

void RequestStop() noexcept;
bool StopRequested() noexcept;
void ClearStopRequest() noexcept;

}  // namespace dz
