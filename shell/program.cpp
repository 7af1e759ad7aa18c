#include "shell/program.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "finder/finder_context.h"
#include "finder/run.h"
#include "picker/file_picker.h"
#include "rules/file_errors.h"
#include "rules/rule_browse.h"
#include "rules/rule_file.h"
#include "services/dos/dos_path.h"
#include "services/dos/environment.h"
#include "services/forms/forms.h"
#include "services/text/exit_codes.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"
#include "services/text/stop_request.h"
#include "shell/batch_settings.h"
#include "shell/lock_test.h"
#include "shell/setup_screen.h"
#include "shell/syntax_screen.h"
#include "shell/usage.h"

namespace dz {

namespace {

void RefuseInteractive() {
  std::cerr << "dizscout: interactive mode needs a terminal; run it without INT=YES for a "
               "batch run.\n";
}

// DIZSCOUT.INI from the current directory, else from the program's own;
// `where` learns the paths tried and the one read, for the syntax screen.
std::vector<std::string> ReadSettingsFile(SyntaxReasons& where) {
  DriveTable native;
  for (const std::string& dir : {CurrentDirectory(), ProgramDirectory()}) {
    std::string path = ResolvePath(native, JoinPath(dir, "DIZSCOUT.INI"));
    where.looked_for.push_back(path);
    std::ifstream f(path, std::ios::binary);
    if (!f) continue;
    where.read_from = path;
    std::ostringstream text;
    text << f.rdbuf();
    return StartupValues::ParseSettingsText(text.str());
  }
  return {};
}

void StartDebugReport(ProgramState& p) {
  std::string root = p.drives.HostDir(p.drives.DriveOf(p.settings.launch_directory));
  std::string path = JoinPath(root.empty() ? "/" : root, "DEBUGNFO.TXT");
  Status s = p.debug.Start(path, "\\DEBUGNFO.TXT");
  if (!s.ok())
    std::cerr << "dizscout: the debug report " << path << " cannot be created: " << s.text()
              << "\n";
}

void BatchStart(ProgramState& p, SyntaxReasons& reasons, int& exit_code) {
  std::vector<std::string> refused;
  FillBatchSettings(p.values, p.settings, refused);
  if (!refused.empty()) {
    for (const std::string& word : refused)
      p.forms->PrintError("DIZSCOUT.INI: the value of " + word +
                          " is longer than its field; nothing was done.");
    exit_code = kExitNotStarted;
    return;
  }
  if (!HasImportAndExport(p.settings)) {
    if (IsBlank(p.settings.import_spec)) reasons.missing.push_back("I");
    if (IsBlank(p.settings.export_file)) reasons.missing.push_back("E");
    RunSyntaxScreen(*p.forms, p.values, reasons);
    return;
  }
  RunSummary run = RunFinder(p);
  if (run.interrupted) exit_code = kExitInterrupted;
  // Nothing was done: a board event must not take that for success.
  if (!run.missing_search_directory.empty()) exit_code = kExitNotStarted;
  if (run.in_use) exit_code = kExitInUse;
}

}  // namespace

int RunDizscout(const std::vector<std::string>& args) {
  if (auto answer = OwnWordAnswer(args)) {
    std::cout << *answer;
    return 0;
  }
  if (auto lock_test = LockTestAsked(args)) {
    if (!lock_test->valid) {
      std::cerr << "dizscout: use --lock-test DIR, or --lock-test DIR --probe\n";
      return kExitNotStarted;
    }
    return lock_test->probe ? ProbeLocksForTest(lock_test->dir) : HoldLocksForTest(lock_test->dir);
  }

  ProgramState p;
  SyntaxReasons settings_file;
  p.values = StartupValues(StartupValues::SplitCommandTail(StartupValues::BuildCommandTail(args)),
                           ReadSettingsFile(settings_file), EnvironmentValue);
  p.drives = DriveTable::FromLookup([&](std::string_view name) { return p.values.Any(name); });
  bool interactive = WantsInteractive(p.values);
  if (interactive && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    RefuseInteractive();
    return kExitNotStarted;
  }

  // Step 1 to 4: debug words, debug report, launch directory, rule file name.
  p.settings.debug_level = DebugLevelFrom(p.values);
  p.settings.launch_directory = CurrentDirectory();
  if (p.settings.debug_level == 1) StartDebugReport(p);
  p.settings.rule_file_name = RuleFileNameFor(p.settings.launch_directory);

  int exit_code = 0;
  try {
    // Step 5: the screen, the redirection default, the help file.
    std::unique_ptr<Forms> forms = Forms::ForThisProcess();
    // A terminal that cannot show the screens (unknown TERM, TERM=dumb) would
    // leave the set-up screen unseen and the run never started.
    if (interactive && forms->headless()) {
      RefuseInteractive();
      EndProgram(kExitNotStarted);
    }
    p.forms = forms.get();
    p.settings.use_smart = "Y";
    forms->SetHelpFile("DIZSCOUT.HLP");
    forms->SetColour(kLightGreyOnBlack);
    forms->Clear();

    // Step 6: the rule file, created when missing.
    RuleFile rules(ResolvePath(p.drives, p.settings.rule_file_name), p.settings.rule_file_name);
    p.rules = &rules;
    OpenRecordFile(*forms, rules);

    // Step 7: the run mode.
    if (interactive) {
      p.settings.run_mode = 1;
      SetupActions actions;
      actions.export_picker = [&] { ExportFilePicker(p); };
      actions.import_picker = [&] { ImportFilePicker(p); };
      actions.rule_browse = [&] { RunRuleBrowse(*forms, rules); };
      RunSetupScreen(
          *forms, p.settings,
          [&] {
            RunSummary run = RunFinder(p);
            if (run.interrupted) exit_code = kExitInterrupted;
            return run;
          },
          actions, p.values);
    } else {
      p.settings.run_mode = 2;
      BatchStart(p, settings_file, exit_code);
    }
  } catch (const ProgramExit& e) {
    exit_code = e.code;
  }
  // Steps 8 and 9, whichever way the mode ended.
  // The program ends here: a launch directory that has gone leaves nothing
  // undone.
  (void)ChangeDirectory(DriveTable(), p.settings.launch_directory);
  p.debug.Stop();
  // Told to stop at any moment, even after the last file: a scheduler that
  // sent the signal must not read the end as an ordinary one. A failure's
  // own code says more and stays.
  if (exit_code == kExitDone && StopFromOutside()) exit_code = kExitInterrupted;
  return exit_code;
}

}  // namespace dz
