// The two-node lock self-test: `dizscout --lock-test DIR` holds, in DIR, one
// of each lock the program takes (the directory lock of a run, the share
// mode of a listing, a record hold and a write lock of the rule file) until a
// key is pressed on its terminal or a stop signal comes; `dizscout
// --lock-test DIR --probe`, run on another machine that shares DIR, tries
// each of them and says whether it was refused, as it must be. Touches only
// its own dot-files in DIR (".dizscout.lock" and ".dizscout-locktest*"),
// which the holder removes as it lets go; the probe changes nothing.
#pragma once

#include <string>

namespace dz {

// Holds the locks; 0 once let go, kExitInUse when a run (or another holder)
// has DIR, kExitNotStarted when the locks cannot be taken.
int HoldLocksForTest(const std::string& dir);

// Tries the locks a holder has in DIR: 0 when every one was refused,
// kExitNotAllDone when one was granted or could not be tried,
// kExitNotStarted when no holder is found in DIR.
int ProbeLocksForTest(const std::string& dir);

}  // namespace dz
