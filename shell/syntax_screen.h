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

// Why the screen is shown: the batch words missing from the settings
// ("I", "E") and where DIZSCOUT.INI was looked for.
struct SyntaxReasons {
  std::vector<std::string> missing;
  std::vector<std::string> looked_for;  // the paths tried, in order
  std::string read_from;                // the one read; empty when none was found
};

// The reasons as sentences (none when `reasons` names no missing word).
std::vector<std::string> ReasonSentences(const SyntaxReasons& reasons);

// Runs the screen until the operator leaves it; the reasons go below its
// texts (rows 16 to 20), the Ok button below them on row 22 (row 18 when
// there are none). Headless: prints the screen's texts, one line each,
// the reasons to standard error, and returns without waiting.
void RunSyntaxScreen(Forms& forms, const StartupValues& values, const SyntaxReasons& reasons = {});

// The seven lines of the DefaultsWindow (rows 3 to 9 from column 8): each the
// settings-file value of a word followed by its label.
std::vector<std::string> DefaultsLines(const StartupValues& values);

}  // namespace dz
