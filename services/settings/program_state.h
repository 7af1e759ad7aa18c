// The program-wide state that start-up owns and every run and screen uses:
// the run settings, the start-up values, the drive table, the debug report,
// and the forms service and rule file that start-up opened. It lives below
// the finder, the picker and the shell so that each of them can take it.
#pragma once

#include <string>

#include "services/dos/dos_path.h"
#include "services/files/debug_report.h"
#include "services/settings/run_settings.h"
#include "services/settings/startup_values.h"

namespace dz {

class Forms;
class RuleFile;

struct ProgramState {
  RunSettings settings;
  StartupValues values;
  DriveTable drives;
  DebugReport debug;
  Forms* forms = nullptr;
  RuleFile* rules = nullptr;
  // The settings file read, the log file and the report written (host
  // paths; empty when none): the program's own files, never taken for uploads.
  std::string settings_file;
  std::string log_file;
  std::string report_file;
  // --dry-run: every decision of a run is made and told, and no file is
  // created, changed, moved or removed.
  bool dry_run = false;
};

}  // namespace dz
