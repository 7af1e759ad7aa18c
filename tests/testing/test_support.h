// Shared helpers for tests: a temporary directory that removes itself, small
// file helpers, and running the real programs of the build.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dz::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& p, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& p);
// Lines of a CR LF text, without their line ends.
std::vector<std::string> ReadLines(const std::filesystem::path& p);
// The same for text in hand (a program's output).
std::vector<std::string> TextLines(std::string_view text);
// Names of everything under `dir`, relative, sorted (for "nothing else was made").
std::vector<std::string> ListTree(const std::filesystem::path& dir);
// Every name under `dir` (relative) with its bytes, "" for a directory, and
// its modification time, for "nothing was touched" byte for byte.
struct TreeEntry {
  std::string bytes;
  std::filesystem::file_time_type modified;
  bool operator==(const TreeEntry&) const = default;
};
std::map<std::string, TreeEntry> SnapshotTree(const std::filesystem::path& dir);

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, 0 when none
  std::string out;
  std::string err;
};

// A program started in the background, for tests that act while it runs
// (signal it, read its output so far). Killed when the object goes.
class RunningProgram {
 public:
  // As RunProgram; `file_size_limit` -1 for none.
  RunningProgram(const std::vector<std::string>& argv, const std::string& cwd,
                 const std::vector<std::string>& env = {}, std::int64_t file_size_limit = -1);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int pid() const { return pid_; }
  // What it has written to standard output so far.
  std::string Output() const;
  void Signal(int sig) const;
  // Waits for its end, killing it after `timeout_seconds`.
  ProgramResult Wait(int timeout_seconds = 60);

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Writes the shell script `body` (after its "#!/bin/sh" line) to `path`,
// executable; `path` as a string.
std::string WriteScript(const std::filesystem::path& path, std::string_view body);

// Opens the FIFO `fifo` for writing once `program` has it open for reading
// (it is then held on its read); -1 when the program ended first.
int OpenFifoOnceRead(const std::filesystem::path& fifo, const RunningProgram& program);

// Runs `argv` (argv[0] a path) in `cwd` with the environment `env` added to
// this process's one ("NAME=value"; "NAME=" removes NAME), stdin the null device.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env = {}, int timeout_seconds = 60);

// The same, with the child's writes limited to files of `file_size_limit`
// bytes (SIGXFSZ ignored, so a write past it fails as on a full disk).
ProgramResult RunProgramWithFileSizeLimit(const std::vector<std::string>& argv,
                                          const std::string& cwd, std::int64_t file_size_limit,
                                          const std::vector<std::string>& env = {});

// Whether process `pid` has ended: gone, or a zombie not yet reaped (an
// orphan waits for the machine's init, which may take its time).
bool ProcessEnded(int pid);

// Processes other than this one that have `entry` ("NAME=value") in the
// environment they started with and have not ended.
std::vector<int> LiveProcessesWithEnvironment(std::string_view entry);

// Runs `body` in a forked child (for work that must not touch this process:
// a private mount namespace, limits, another user); its answer ("" for
// success, "SKIP: why", or what went wrong) comes back through a pipe.
std::string InChild(const std::function<std::string()>& body);
// Fails the test with a child's answer, or skips it with the reason given.
void ExpectChildResult(const std::string& result);

// `text` in UTF-16 with its byte-order mark, little or big endian.
std::string Utf16WithMark(std::u16string_view text, bool little_endian);

// Path of a program built beside the tests (dizscout, dizscout-command).
std::string BuiltProgram(std::string_view name);
// The source tree (for examples and docs).
std::filesystem::path SourceDir();

// Waits until `done` holds, looking every `every`; false after 20 seconds.
// For waits keyed to what another process did (a line shown, a file made).
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// Waits until ProcessEnded(pid); false after 20 seconds.
inline bool WaitUntilEnded(int pid) {
  return WaitUntil([pid] { return ProcessEnded(pid); });
}

}  // namespace dz::testing
