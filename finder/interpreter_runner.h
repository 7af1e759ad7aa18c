// The production command runner of the archive probe: the built-in command
// interpreter, with the run's TIMEOUT and drive table, the archivers' chatter
// kept off the progress screen, and the in-memory hand-off of extracted
// members. Touches: the current directory (for the length of a line), and
// what the commands it runs touch.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "finder/command_runner.h"
#include "finder/finder_context.h"
#include "finder/read_ahead.h"
#include "services/command/interpreter.h"

namespace dz {

class InterpreterRunner : public CommandRunner {
 public:
  // `home` is the current directory between lines (the search directory).
  InterpreterRunner(FinderContext& context, std::string home);

  bool ServesInProcess(std::string_view comspec) override;
  int Run(std::string_view line, const std::string& directory, const MemberSink& take) override;
  std::string LastError() const override {
    return last_error_.empty() ? last_output_ : last_error_;
  }
  void StartUpload() override;
  std::string TakeRefusal() override;
  void StartReadAhead(const std::vector<FileEntry>& files, std::size_t threads,
                      std::vector<std::vector<std::string>> asks, DirectoryWatch* watch) override;
  void EndReadAhead() override { ahead_.reset(); }
  void Reach(std::string_view name) override {
    if (ahead_) ahead_->Reach(name);
  }
  bool Holds(std::string_view name) override { return ahead_ && ahead_->Holds(name); }
  void Changing() override {
    if (ahead_) ahead_->Changing();
  }
  std::optional<std::int64_t> SizeInHand(std::string_view name) const override {
    return ahead_ ? ahead_->SizeInHand(name) : std::nullopt;
  }

 private:
  // Reads `text` of a command's standard error for a "too costly to read" line.
  void NoteTooCostly(std::string_view text);
  FinderContext& ctx_;
  std::string home_;
  std::string cwd_;      // the process's current directory, as far as known
  std::string current_;  // current directory of the line being run
  const MemberSink* take_ = nullptr;
  std::string last_error_;  // the first line of the last command's standard error
  std::string error_line_;  // that line as it has come so far
  bool error_line_ended_ = false;
  std::string last_output_;  // the last line of its standard output
  std::string builtin_;
  std::map<std::string, bool, std::less<>> served_here_;
  int timeout_seconds_;
  std::optional<std::chrono::steady_clock::time_point> upload_deadline_;
  std::string refusal_;
  // What a command run as a program of its own said of its archive's cost:
  // the line of its standard error as it has come so far, and the limit
  // its "too costly to read" line named.
  std::string error_piece_;
  std::string told_limit_;
  std::unique_ptr<CommandInterpreter> interpreter_;
  // Declared after the interpreter, whose context its threads read.
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace dz
