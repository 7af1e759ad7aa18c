#include "shell/program.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "finder/finder_context.h"
#include "finder/own_files.h"
#include "finder/run.h"
#include "finder/run_report.h"
#include "picker/file_picker.h"
#include "rules/file_errors.h"
#include "rules/rule_browse.h"
#include "rules/rule_file.h"
#include "services/dos/dos_path.h"
#include "services/forms/forms.h"
#include "services/text/exit_codes.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"
#include "services/text/stop_request.h"
#include "shell/batch_settings.h"
#include "shell/lock_test.h"
#include "shell/setup_screen.h"
#include "shell/start_options.h"
#include "shell/syntax_screen.h"
#include "shell/usage.h"

namespace dz {

namespace {

void RefuseInteractive() {
  std::cerr << "dizscout: interactive mode needs a terminal; run it without INT=YES for a "
               "batch run.\n";
}

void StartDebugReport(ProgramState& p) {
  std::string root = p.drives.HostDir(p.drives.DriveOf(p.settings.launch_directory));
  std::string path = JoinPath(root.empty() ? "/" : root, "DEBUGNFO.TXT");
  Status s = p.debug.Start(path, "\\DEBUGNFO.TXT");
  if (!s.ok())
    std::cerr << "dizscout: the debug report " << path << " cannot be created: " << s.text()
              << "\n";
}

void BatchStart(ProgramState& p, SyntaxReasons& reasons, int& exit_code, RunReport* report,
                RunSummary& ran) {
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
    // A run's log names them; without a run they would go unseen.
    for (const std::string& note : SettingsFileNotes(p)) p.forms->PrintError(note);
    if (IsBlank(p.settings.import_spec)) reasons.missing.push_back("I");
    if (IsBlank(p.settings.export_file)) reasons.missing.push_back("E");
    RunSyntaxScreen(*p.forms, p.values, reasons);
    // Nothing was started: a board event must not take that for success.
    exit_code = kExitNotStarted;
    return;
  }
  RunSummary run = RunFinder(p, report);
  ran = run;
  exit_code = RunExitCode(run);
}

// The report goes last, with the exit code it reports; one that cannot be
// written makes a run that did everything else end with kExitNotAllDone.
int WriteReport(const ProgramState& p, const RunReport& report, const RunSummary& ran,
                int exit_code) {
  Status s = report.Write(p.report_file, ran, exit_code, p.dry_run);
  if (s.ok()) return exit_code;
  std::cerr << "dizscout: the report " << p.report_file << " was not written: " << s.text() << "\n";
  return exit_code == kExitDone ? kExitNotAllDone : exit_code;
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
  StartOptions start;
  if (std::optional<int> refused = PrepareStart(args, p, start)) return *refused;
  SyntaxReasons& settings_file = start.settings_file;
  p.drives = DriveTable::FromLookup([&](std::string_view name) { return p.values.Any(name); });
  bool interactive = WantsInteractive(p.values);
  if (interactive && p.dry_run) {
    std::cerr << "dizscout: --dry-run is for batch runs; nothing was done.\n";
    return kExitNotStarted;
  }
  if (interactive && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    RefuseInteractive();
    return kExitNotStarted;
  }

  // Step 1 to 4: debug words, debug report, launch directory, rule file name.
  p.settings.debug_level = DebugLevelFrom(p.values);
  p.settings.launch_directory = CurrentDirectory();
  // A dry run writes no report either.
  if (p.settings.debug_level == 1 && !p.dry_run) StartDebugReport(p);
  p.settings.rule_file_name = RuleFileNameFor(p.settings.launch_directory);

  int exit_code = 0;
  std::optional<RunReport> report;
  if (!p.report_file.empty()) report.emplace();
  RunSummary ran;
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
    forms->log_output() = std::move(start.log);
    p.settings.use_smart = "Y";
    forms->SetHelpFile("DIZSCOUT.HLP");
    forms->SetColour(kLightGreyOnBlack);
    forms->Clear();

    // Step 6: the rule file, created when missing.
    RuleFile rules(ResolvePath(p.drives, p.settings.rule_file_name), p.settings.rule_file_name);
    p.rules = &rules;
    if (p.dry_run)
      OpenRecordFileAsItIs(rules);
    else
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
            RunSummary run = RunFinder(p, report ? &*report : nullptr);
            ran = run;
            // A search directory that is not there is told in a box and
            // the set-up screen stays: only a run that went counts.
            if (run.missing_search_directory.empty()) exit_code = RunExitCode(run);
            return run;
          },
          actions, p.values);
    } else {
      p.settings.run_mode = 2;
      BatchStart(p, settings_file, exit_code, report ? &*report : nullptr, ran);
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
  if (report) exit_code = WriteReport(p, *report, ran, exit_code);
  return exit_code;
}

}  // namespace dz
