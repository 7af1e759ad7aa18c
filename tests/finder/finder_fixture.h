// Batch runs of the real program over real directories, for the finder's
// end-to-end tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "finder/run_date.h"
#include "tests/testing/test_support.h"

namespace dz::testing {

class BatchRun {
 public:
  BatchRun() { std::filesystem::create_directory(dir_ / "UP"); }

  const TempDir& dir() const { return dir_; }
  std::filesystem::path up() const { return dir_ / "UP"; }
  std::filesystem::path listing() const { return dir_ / "FILES.DIR"; }

  // DIZSCOUT.INI with D, I and E set to this fixture's paths, then `extra`.
  void Settings(const std::vector<std::string>& extra = {}) {
    std::string ini = "D=" + up().string() + "\r\nI=" + (dir_ / "CAPTURE.TXT").string() +
                      "\r\nE=" + listing().string() + "\r\n";
    for (const auto& line : extra) ini += line + "\r\n";
    WriteFile(dir_ / "DIZSCOUT.INI", ini);
  }

  ProgramResult Run(const std::vector<std::string>& words = {},
                    const std::vector<std::string>& env = {}, int timeout_seconds = 60) {
    std::vector<std::string> argv = {BuiltProgram("dizscout")};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunProgram(argv, dir_.str(), env, timeout_seconds);
  }

  // The entry date of a run today: MM-DD-YY of tomorrow.
  static std::string EntryDate() {
    std::string d = RunDateForToday();
    return d.substr(0, 2) + "-" + d.substr(3, 2) + "-" + d.substr(6, 2);
  }

  // The first line of an entry a run today writes for an upload of `size`
  // bytes (under 10 digits), and the not-found entry.
  static std::string FirstLine(std::string_view name, std::int64_t size, std::string_view text) {
    std::string digits = std::to_string(size);
    std::string line(name.substr(0, 12));
    line.resize(12, ' ');
    return line + std::string(9 - digits.size(), ' ') + digits + "  " + EntryDate() + "  " +
           std::string(text);
  }
  static std::string NotFoundLine(std::string_view name, std::int64_t size) {
    return FirstLine(name, size, "** Description Not Found **");
  }

 private:
  TempDir dir_;
};

// A command interpreter for COMSPEC that is the built one run as a program
// of its own for every command: behind a shell script, written into `dir`,
// it is not taken for the interpreter of this process.
inline std::string InterpreterBehindScript(const std::filesystem::path& dir) {
  return WriteScript(dir / "COMSPEC.SH",
                     "exec '" + BuiltProgram("dizscout-command") + "' \"$@\"\n");
}

// The same, but before the first command naming `name` it waits for a line
// from the FIFO `gate` (made by the caller).
inline std::string GatedInterpreter(const std::filesystem::path& dir, std::string_view name,
                                    const std::filesystem::path& gate) {
  const std::string passed = (dir / "GATE.PASSED").string();
  return WriteScript(dir / "GATED.SH",
                     "case \"$*\" in\n  *" + std::string(name) + "*)\n    if [ ! -e '" + passed +
                         "' ]; then\n      : > '" + passed + "'\n      read line < '" +
                         gate.string() + "'\n    fi;;\nesac\nexec '" +
                         BuiltProgram("dizscout-command") + "' \"$@\"\n");
}

}  // namespace dz::testing
