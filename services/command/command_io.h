// The running command's view of its caller: the context, and its output with
// any "> FILE" / "> NUL" redirection applied to standard output. Internal to
// the interpreter.
#pragma once

#include <string>
#include <string_view>

#include "services/command/command_context.h"
#include "services/command/command_line.h"
#include "services/command/host_names.h"
#include "services/text/status.h"

namespace dz {

class CommandIo {
 public:
  explicit CommandIo(const CommandContext& ctx, DirectoryNames* names = nullptr)
      : ctx_(ctx), names_(names) {}
  ~CommandIo();
  CommandIo(const CommandIo&) = delete;
  CommandIo& operator=(const CommandIo&) = delete;

  // Sends standard output to `r` from now on.
  Status Redirect(const Redirection& r);

  const CommandContext& ctx() const { return ctx_; }
  void Write(int stream, std::string_view text);
  void Line(std::string_view text) { Write(1, std::string(text) + "\n"); }
  void Error(std::string_view text) { Write(2, std::string(text) + "\n"); }
  OutputSink Sink() {
    return [this](int stream, std::string_view text) { Write(stream, text); };
  }

  // A spawned helper was ended after the time limit: the command failed.
  void MarkTimedOut() { timed_out_ = true; }
  bool timed_out() const { return timed_out_; }

  // The name in the current directory that `name` means (see
  // FindIgnoringCase); empty when there is none.
  std::string FindHere(std::string_view name);

  // Host path of a file argument (trailing blanks ignored).
  std::string Resolve(std::string_view text) const;

 private:
  const CommandContext& ctx_;
  DirectoryNames* names_;
  bool discard_ = false;
  int fd_ = -1;
  bool timed_out_ = false;
};

}  // namespace dz
