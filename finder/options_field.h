// The options row of the progress screen: the words of the switches in
// force, then the search directory, the import mask and the export file.
#pragma once

#include <string>

#include "finder/run_state.h"
#include "services/settings/run_settings.h"
#include "services/settings/startup_values.h"

namespace dz {

inline constexpr std::size_t kOptionsFieldWidth = 71;

// The whole text; the screen shows its first kOptionsFieldWidth characters.
std::string BuildOptionsField(const RunSettings& settings, const StartupValues& values,
                              const FinderOptions& options, bool rules_present);

// The switches of a run from the settings file.
FinderOptions FinderOptionsFrom(const StartupValues& values, std::uint8_t debug_level);

}  // namespace dz
