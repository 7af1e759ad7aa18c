#include "shell/batch_signals.h"

#include <signal.h>

#include <cstddef>

#include "services/command/helper_process.h"
#include "services/text/stop_request.h"

namespace dz {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kCount = sizeof kStopSignals / sizeof kStopSignals[0];

// The dispositions in place before, for the second signal and for the end.
// A signal handler cannot reach an object, so they live here.
struct sigaction g_previous[kCount];

void OnStopSignal(int sig) {
  // A helper may be stuck (a damaged archive, a prompt): it goes at once.
  KillRunningHelper();
  if (!StopRequested()) {
    RequestStop();
    return;
  }
  // Asked twice: end now, as the program would have without this handler.
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kStopSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
}

}  // namespace

BatchSignals::BatchSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
  // Interrupted reads and writes carry on; the wait for a helper polls and
  // sees the helper's end at once.
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCount; ++i) ::sigaction(kStopSignals[i], &sa, &g_previous[i]);
}

BatchSignals::~BatchSignals() {
  for (std::size_t i = 0; i < kCount; ++i) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

}  // namespace dz
