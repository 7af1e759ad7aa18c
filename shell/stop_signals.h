// How the program ends when it is told to: SIGTERM (an event scheduler ending
// a late job), SIGINT (Ctrl+C) and SIGHUP (a closed session or a dropped
// connection) kill the helper that is running and make a stop from outside
// (services/text/stop_request.h): the finder stops before its next file, so
// every entry is written whole or not begun, and the program ends with
// kExitInterrupted in batch and interactive mode alike. A second such signal
// ends the program at once, the terminal given back first. Touches only the
// dispositions and the mask of these three signals.
#pragma once

namespace dz {

// In place for the rest of the process: installed first thing in main, so no
// moment of a run, from its start to its exit, is left to the default action.
// A signal the starter ignores (nohup) stays ignored; one it blocked, and
// that is pending since, is taken as soon as the handler is there.
void InstallStopSignals();

}  // namespace dz
