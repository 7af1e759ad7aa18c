// Filling the run settings at start-up: the debug level from the debug words,
// the rule file's name, and the batch words of DIZSCOUT.INI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/settings/run_settings.h"
#include "services/settings/startup_values.h"

namespace dz {

// DEBUG, DEBUGDIZ, DEBUGGONE, DEBUGEXT, DEBUGRM give 1..5; the last one
// present wins; a bare word without a value defines nothing.
std::uint8_t DebugLevelFrom(const StartupValues& values);

// The rule file lives in the launch directory: "<dir>/SMARTDIR", a root
// getting no doubled separator.
std::string RuleFileNameFor(std::string_view launch_directory);

// The interactive-mode test of the command words.
bool WantsInteractive(const StartupValues& values);

// Stores D, I, E, S, R, DIZ, MSG and SPEC from the settings file (and checks
// the width of GONE). A value
// longer than its field is never cut: its word is named in `refused` and the
// settings stay as they were, so that no run starts on a cut path.
void FillBatchSettings(const StartupValues& values, RunSettings& settings,
                       std::vector<std::string>& refused);

// True when the batch start has what a run needs (I and E).
bool HasImportAndExport(const RunSettings& settings);

}  // namespace dz
