// The syntax screen of a batch start whose settings file lacks the import or
// the export setting: it explains the two ways to start the program, and F8
// shows the DefaultsWindow with the values the settings file holds. Touches
// nothing but the screen.
#pragma once

#include <string>
#include <vector>

#include "services/forms/forms.h"
#include "services/settings/startup_values.h"

namespace dz {

// Runs the screen until the operator leaves it. Headless: prints the screen's
// texts, one line each, and returns without waiting.
void RunSyntaxScreen(Forms& forms, const StartupValues& values);

// The seven lines of the DefaultsWindow (rows 3 to 9 from column 8): each the
// settings-file value of a word followed by its label.
std::vector<std::string> DefaultsLines(const StartupValues& values);

}  // namespace dz
