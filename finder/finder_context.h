// What one finder run shares between its steps: the program's settings and
// services, the switches and date of the run, and its log. The run builds it;
// the archive probe, the capture search, the clean-up and redirection read it.
#pragma once

#include <string>

#include "finder/progress_log.h"
#include "finder/run_state.h"
#include "services/settings/program_state.h"

namespace dz {

// The state of one run.
struct FinderContext {
  ProgramState& program;
  ProgressLog& log;
  FinderOptions options;
  std::string run_date;     // MM/DD/YY, the day after the run started
  std::string search_path;  // host path of the search directory (current during the run)

  RunSettings& settings() { return program.settings; }
  const StartupValues& values() const { return program.values; }
  Forms& forms() { return *program.forms; }
  RuleFile& rules() { return *program.rules; }
  DebugReport& debug() { return program.debug; }
};

}  // namespace dz
