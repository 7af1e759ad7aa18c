// The backend for runs whose output is not a terminal: nothing is drawn,
// lines go straight to standard output and standard error, and a wait for a
// key yields Esc at once, so no screen can block a batch run.

#include <cstdio>
#include <memory>

#include "services/forms/backend.h"

namespace dz {
namespace {

class HeadlessBackend : public Backend {
 public:
  bool headless() const override { return true; }
  void Present(const Screen&) override {}
  Event WaitEvent() override { return Event{key::kEsc, 0, 0}; }
  bool EventWaiting() override { return false; }
  // The log goes out in blocks (a capture scan logs thousands of lines);
  // it is flushed before every error line, so the two stay in order.
  void PrintLine(std::string_view line) override { Put(stdout, line); }
  void PrintError(std::string_view line) override {
    std::fflush(stdout);
    Put(stderr, line);
    std::fflush(stderr);
  }

 private:
  static void Put(std::FILE* f, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
  }
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace dz
