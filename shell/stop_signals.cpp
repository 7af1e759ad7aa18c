#include "shell/stop_signals.h"

#include <signal.h>

#include "services/command/helper_process.h"
#include "services/forms/backend.h"
#include "services/text/stop_request.h"

namespace dz {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnStopSignal(int sig) {
  // A helper may be stuck (a damaged archive, a prompt): it goes at once.
  KillRunningHelper();
  if (!StopFromOutside()) {
    RequestStopFromOutside();
    return;
  }
  // Asked twice: end now, as the default action would, but with the
  // terminal usable. The signal is blocked in here and ends the program as
  // soon as the handler returns.
  RestoreTerminalNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
  // Interrupted reads and writes carry on; the wait for a helper polls and
  // sees the helper's end at once.
  sa.sa_flags = SA_RESTART;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : kStopSignals) {
    struct sigaction before {};
    ::sigaction(sig, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
    sigaddset(&unblock, sig);
  }
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace dz
