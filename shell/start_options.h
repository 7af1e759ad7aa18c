// What start-up takes from the host's arguments before anything is touched:
// the options (shell/options.h) taken out of the command words, the settings
// file read (DIZSCOUT.INI, or the one --config names), the command line's
// settings words put before the file's lines, and the log file opened. A
// refused option, a --config file that cannot be read or a log file that
// cannot be opened ends the program there, said on standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/forms/log_output.h"
#include "services/settings/program_state.h"
#include "shell/options.h"
#include "shell/syntax_screen.h"

namespace dz {

struct StartOptions {
  ProgramOptions options;
  SyntaxReasons settings_file;  // where the settings file was looked for and read
  LogOutput log;                // the log file and the style of printed lines
};

// Fills `program.values` (and its settings file's name). Returns the exit
// code when the program must end at once, after the reason went to stderr.
std::optional<int> PrepareStart(const std::vector<std::string>& args, ProgramState& program,
                                StartOptions& start);

}  // namespace dz
