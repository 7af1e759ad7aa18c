// Opens the file pickers on a directory of 20,000 entries (uploads, long
// names, subdirectories) and prints the time from F5 to the first screen:
// the listing, sorting and drawing the operator waits for. The pickers run
// in-process on the scripted backend, which cancels them at the first key
// wait. Writes its fixture to a temporary directory and removes it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "picker/file_picker.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUploads = 17000;
constexpr int kLongNames = 2000;
constexpr int kDirectories = 1000;

// Notes when the first key is waited for, then cancels the picker.
class FirstScreenProbe : public dz::ScriptedBackend {
 public:
  dz::Event WaitEvent() override {
    if (!seen_) {
      first_wait = std::chrono::steady_clock::now();
      seen_ = true;
    }
    return dz::Event{dz::key::Alt('C'), 0, 0};
  }
  std::chrono::steady_clock::time_point first_wait;

 private:
  bool seen_ = false;
};

double SecondsToFirstScreen(void (*picker)(dz::ProgramState&), const fs::path& dir) {
  auto backend = std::make_unique<FirstScreenProbe>();
  FirstScreenProbe& probe = *backend;
  dz::Forms forms(std::move(backend));
  dz::ProgramState p;
  p.forms = &forms;
  p.drives.Set('C', dir.string());
  fs::current_path(dir);
  const auto start = std::chrono::steady_clock::now();
  picker(p);
  return std::chrono::duration<double>(probe.first_wait - start).count();
}

}  // namespace

int main() {
  const fs::path dir = dz::bench::ScratchDir();
  char name[64];
  for (int i = 0; i < kUploads; ++i) {
    std::snprintf(name, sizeof name, i % 10 == 0 ? "U%07d" : "U%07d.ZIP", i);
    std::ofstream(dir / name) << "x";
  }
  for (int i = 0; i < kLongNames; ++i) {
    std::snprintf(name, sizeof name, "An upload with a long name %05d.zip", i);
    std::ofstream(dir / name) << "x";
  }
  for (int i = 0; i < kDirectories; ++i) {
    std::snprintf(name, sizeof name, i % 2 == 0 ? "D%07d" : "Long directory %05d", i);
    fs::create_directory(dir / name);
  }

  const fs::path before = fs::current_path();
  const struct {
    const char* what;
    void (*picker)(dz::ProgramState&);
  } runs[] = {{"import picker (*.*)", dz::ImportFilePicker},
              {"export picker (*.)", dz::ExportFilePicker}};
  int status = 0;
  for (const auto& r : runs) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
      double s = SecondsToFirstScreen(r.picker, dir);
      if (i == 0 || s < best) best = s;
    }
    std::printf("%s over %d entries: first screen after %.1f ms (best of 5)\n", r.what,
                kUploads + kLongNames + kDirectories, best * 1000);
    if (fs::current_path() != dir) status = 1;  // the picker gave its directory back
  }
  fs::current_path(before);
  fs::remove_all(dir);
  return status;
}
