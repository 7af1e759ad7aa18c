// The backend for runs whose output is not a terminal: nothing is drawn,
// lines go straight to standard output and standard error, and a wait for a
// key yields Esc at once, so no screen can block a batch run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "services/forms/backend.h"

namespace dz {
namespace {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend() : flusher_([](std::stop_token stop) { FlushEvery(stop); }) {}

  bool headless() const override { return true; }
  void Present(const Screen&) override {}
  Event WaitEvent() override { return Event{key::kEsc, 0, 0}; }
  bool EventWaiting() override { return false; }
  // The log goes out in blocks (a capture scan logs thousands of lines),
  // flushed before every error line, so the two stay in order, and at least
  // every 100 ms, so a run that is killed or waits for a helper has shown
  // what it did.
  void PrintLine(std::string_view line) override { Put(stdout, line); }
  void PrintError(std::string_view line) override {
    std::fflush(stdout);
    Put(stderr, line);
    std::fflush(stderr);
  }

 private:
  // A line and its end go out together, whenever the flusher runs.
  static void Put(std::FILE* f, std::string_view line) {
    ::flockfile(f);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    ::funlockfile(f);
  }
  static void FlushEvery(std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any tick;
    std::unique_lock lock(m);
    while (!tick.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; })) {
      if (stop.stop_requested()) break;
      std::fflush(stdout);
    }
    std::fflush(stdout);
  }

  std::jthread flusher_;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace dz
