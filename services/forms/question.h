// A yes-or-no question in a small framed box, in the service's default
// colours: "Stop after this file?" during a run. It touches only the screen.
#pragma once

#include <string_view>

#include "services/forms/forms.h"

namespace dz {

// Shows `question` with the buttons Yes and No (No with the cursor) and
// waits. True for Yes; No and Esc (from either button) are false. What lay under the box and the
// key code in force come back. Headless: false at once, nothing waits.
bool AskYesNo(Forms& forms, std::string_view question);

}  // namespace dz
