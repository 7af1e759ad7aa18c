// The command interpreter: runs "<COMSPEC> /C <tail>" lines as the finder
// builds them. The tail's built-in archivers (builtin_commands.h) run
// in-process; any other command is found on PATH and spawned with an
// argument vector, never through a host shell. Which interpreter serves a
// line depends on COMSPEC: this one (the same file as the program's own
// dizscout-command), COMMAND.COM or nothing executable -> in-process;
// anything else is spawned with "/C" and the words of the tail.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "services/command/builtin_commands.h"
#include "services/command/command_context.h"
#include "services/command/command_line.h"
#include "services/command/host_names.h"

namespace dz {

class CommandInterpreter {
 public:
  explicit CommandInterpreter(CommandContext ctx);

  // Runs a whole line "<COMSPEC> /C <tail>" and waits for it. The result is
  // the command's exit code (exit_code::kTimedOut for one that was ended).
  int RunProgramLine(std::string_view line);
  // Runs COMSPEC with the tail after "/C".
  int RunThroughComspec(std::string_view comspec, std::string_view tail);
  // Runs a tail here, whatever COMSPEC says (what dizscout-command does).
  int RunTail(std::string_view tail);

  const CommandContext& context() const { return ctx_; }

 private:
  enum class Route { kHere, kHereInstead, kSpawn };
  struct Resolved {
    Route route;
    std::string host_path;
  };
  // What a COMSPEC value means, worked out once per value: resolving a
  // missing name costs a directory scan.
  const Resolved& RouteOf(std::string_view comspec);

  CommandContext ctx_;
  std::map<std::string, Resolved, std::less<>> routes_;
  DirectoryNames names_;
};

// One line through a fresh interpreter (the fallback notice is then given
// on every call).
int RunCommandLine(std::string_view line, const CommandContext& ctx);

}  // namespace dz
