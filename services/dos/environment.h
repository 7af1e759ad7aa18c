// The DOS environment: the host's, with COMSPEC defaulting to the program's own
// command interpreter, as DOS always supplied COMMAND.COM.
#pragma once

#include <string>
#include <string_view>

namespace dz {

// The value of environment variable `name`; empty when unset. COMSPEC, when
// the host has none, is the path of dizscout-command beside the running program.
std::string EnvironmentValue(std::string_view name);

// Path of the running program's own directory (for DIZSCOUT.INI and helpers).
std::string ProgramDirectory();
// Path of the built-in command interpreter executable (dizscout-command).
std::string BuiltinInterpreterPath();

}  // namespace dz
