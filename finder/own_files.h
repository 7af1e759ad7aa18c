// The program's own files among the search directory's: the export listing,
// the settings file, the rule file, the message file, the log file and the report lie
// there when the operator put them there (a relative E= does), and are never
// taken for uploads. Also the settings file's lines that define nothing, for
// the run's log. Reads file identities only; changes nothing.
#pragma once

#include <string>
#include <vector>

#include "finder/run_state.h"
#include "services/settings/program_state.h"

namespace dz {

struct OwnFile {
  std::string name;  // as listed, trailing blanks removed
  std::string what;  // "the export listing", ...
};

// Removes from `files` (the DOS files of `search_host_dir`) those that are
// the program's own files, and returns them, each once.
std::vector<OwnFile> LeaveOutOwnFiles(const ProgramState& program,
                                      const std::string& search_host_dir,
                                      std::vector<FileEntry>& files);

// The log lines naming the settings file's lines that define nothing.
std::vector<std::string> SettingsFileNotes(const ProgramState& program);

}  // namespace dz
