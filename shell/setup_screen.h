// The interactive set-up screen: the operator edits the search directory,
// export file, import mask and smart-directory switch of the RunSettings and
// starts the finder, which runs at most once; the screen is left after it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "finder/run.h"
#include "services/forms/forms.h"
#include "services/settings/run_settings.h"
#include "services/settings/startup_values.h"

namespace dz {

// What F5 opens on the export field (2), the import field (3) and the
// smart-directory field (4); the program gives all three, and F5 with an
// empty one does nothing.
struct SetupActions {
  std::function<void()> export_picker;
  std::function<void()> import_picker;
  std::function<void()> rule_browse;
};

// The interactive starting values: each of D, E and I from DIZSCOUT.INI
// (`ini`) where it sets that word, else the current directory,
// C:\PCB\MAIN\PRIVATE. and *.TXT; S from DIZSCOUT.INI where set, else what
// start-up gave. Returns the words whose values are too long for their
// fields (their defaults are kept, never a cut value).
std::vector<std::string> SetupStartValues(const StartupValues& ini, RunSettings& settings);

// Gives `settings` their interactive starting values, then runs the screen.
// After a run of `run_finder` the screen is left, unless the run could not
// enter the search directory: a message box says so and the screen stays.
void RunSetupScreen(Forms& forms, RunSettings& settings,
                    const std::function<RunSummary()>& run_finder, const SetupActions& actions = {},
                    const StartupValues& ini = StartupValues());

}  // namespace dz
