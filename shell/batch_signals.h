// How a batch run ends when it is told to: SIGTERM (an event scheduler ending
// a late job), SIGINT (Ctrl+C) and SIGHUP (a closed session) kill the helper
// that is running and ask the finder to stop before its next file, so every
// entry is written whole or not begun and the program ends with
// kExitInterrupted. A second such signal ends the program at once, the way
// the handler in place before would have. Touches only the signal
// dispositions of these three signals, for the object's lifetime.
#pragma once

namespace dz {

class BatchSignals {
 public:
  BatchSignals();
  ~BatchSignals();
  BatchSignals(const BatchSignals&) = delete;
  BatchSignals& operator=(const BatchSignals&) = delete;
};

}  // namespace dz
