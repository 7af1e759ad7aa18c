// dizscout-command: the built-in command interpreter as a program of its
// own. "dizscout-command /C <tail>" runs the tail (the arguments joined back
// into a DOS tail); TIMEOUT in the environment sets the time limit of the
// programs it spawns. The program also serves as the archive helper of
// archive_helper.h, under a word of its own.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/command/archive_helper.h"
#include "services/command/command_line.h"
#include "services/command/interpreter.h"
#include "services/text/fixed_text.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == dz::kScanHelperWord)
    return dz::RunScanHelper(std::span<const std::string>(args).subspan(1));
  if (args.empty() || dz::UpperAZ(args[0]) != "/C") {
    std::fputs("Usage: dizscout-command /C command [arguments]\n", stderr);
    return dz::exit_code::kBadCommand;
  }
  args.erase(args.begin());
  dz::CommandContext ctx;
  if (const char* t = std::getenv("TIMEOUT")) {
    long v = std::strtol(t, nullptr, 10);
    if (v > 0 && v < 100000) ctx.timeout_seconds = static_cast<int>(v);
  }
  dz::CommandInterpreter interpreter(ctx);
  return interpreter.RunTail(dz::JoinArguments(args));
}
