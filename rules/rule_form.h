// The rule update form: adds, changes or deletes one redirection rule. A
// change or delete reads the stored rule again under a hold first, and a
// change compares it with the copy taken when the form opened, so that an
// edit never overwrites another station's newer rule unnoticed. Touches the
// screen and the rule file it is handed.
#pragma once

#include <string>
#include <string_view>

#include "rules/rule_file.h"
#include "services/forms/forms.h"

namespace dz {

// Runs the form for the action named by the key code in force: Ins adds,
// Enter (or the list-selection event) changes, Del deletes. For change and
// delete the rule file's record buffer holds the rule and it is current. On
// return the form is closed and this station holds no record; after an add
// the new rule is current, after an add that stored nothing no record is.
void RunRuleForm(Forms& forms, RuleFile& rules);

// The destination directory as the form stores it when its field is left
// (40 characters, blank-padded, left-justified). A blank value becomes "\".
// A DOS path is upper-cased and ends with one backslash; a native path (one
// that begins with "/") keeps its case and ends with one "/". A path that
// already ends with a separator ("\" or "/") gets no further one; a value
// that fills all 40 characters has no room for one and stays without.
std::string NormaliseDestinationDirectory(std::string_view value);

}  // namespace dz
