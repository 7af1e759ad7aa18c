#include "services/text/stop_request.h"

#include <atomic>

namespace dz {

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> stop_requested{false};
std::atomic<bool> stop_from_outside{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() noexcept { stop_requested.store(true, std::memory_order_relaxed); }
bool StopRequested() noexcept { return stop_requested.load(std::memory_order_relaxed); }
void ClearStopRequest() noexcept {
  stop_requested.store(false, std::memory_order_relaxed);
  stop_from_outside.store(false, std::memory_order_relaxed);
}

void RequestStopFromOutside() noexcept {
  stop_from_outside.store(true, std::memory_order_relaxed);
  RequestStop();
}
bool StopFromOutside() noexcept { return stop_from_outside.load(std::memory_order_relaxed); }

}  // namespace dz
