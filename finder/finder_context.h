// What one finder run shares between its steps: the program's settings and
// services, the switches and date of the run, and its log. The run builds it;
// the archive probe, the capture search, the clean-up and redirection read it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "finder/progress_log.h"
#include "finder/run_state.h"
#include "finder/run_summary.h"
#include "services/settings/program_state.h"

namespace dz {

class DirectoryWatch;
class RunReport;

// The state of one run.
struct FinderContext {
  ProgramState& program;
  ProgressLog& log;
  FinderOptions options;
  std::string run_date;     // MM/DD/YY, the day after the run started
  std::string search_path;  // host path of the search directory (current during the run)
  // Directories whose leftover temporary files this run has removed already.
  std::set<std::string> swept_directories;
  // Directories whose locks this run has looked at already.
  std::set<std::string> lock_checked_directories;
  // The record of the run for --report; nullptr when none is kept.
  RunReport* report = nullptr;
  // Files whose work was not all done, in the order they were first noted.
  std::vector<NotDoneFile> not_done;
  // What changed in the search directory since the run listed it (the
  // run's); nullptr when nothing watches it.
  DirectoryWatch* search_watch = nullptr;

  RunSettings& settings() { return program.settings; }
  const StartupValues& values() const { return program.values; }
  Forms& forms() { return *program.forms; }
  RuleFile& rules() { return *program.rules; }
  DebugReport& debug() { return program.debug; }

  // Notes that part of `file`'s work was not done and why; a second reason
  // for the same file is added to its first, so each file is named once.
  void NoteNotDone(std::string_view file, std::string_view reason);
};

// Removes, once per run, the program's temporary files that a killed run
// left in `host_dir` (none that a live station holds), and logs how many.
void SweepTemps(FinderContext& context, const std::string& host_dir);
// The same over the names of `host_dir` a listing already read.
void SweepTemps(FinderContext& context, const std::string& host_dir,
                const std::vector<std::string>& names);

// Logs, once per run and directory, that the locks of `host_dir` do not
// reach the other machines sharing it (services/files/lock_reach.h).
void NoteLocksThatStayHere(FinderContext& context, const std::string& host_dir);

}  // namespace dz
