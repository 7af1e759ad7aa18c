// The words DIZSCOUT.INI may define, and what start-up makes of the lines and
// command words around them: command words that give a settings word (they
// come before the file's lines), and the file's lines that look like a
// setting but define nothing, named so the operator learns of them. Pure text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dz {

// True for a word the program reads from DIZSCOUT.INI (D, I, E, S, R, DIZ,
// MSG, SPEC, the finder's words, TIMEOUT, COMSPEC, the debug words and
// DRIVE_A to DRIVE_Z), letter case of a to z ignored.
bool IsSettingsWord(std::string_view name);

// The command words of the form NAME=value whose NAME is a settings word, in
// command-line order. INT and words given by position are not among them.
std::vector<std::string> SettingsWordsOf(const std::vector<std::string>& command_words);

// One log line for each line of `lines` (of the settings file named `file`,
// DIZSCOUT.INI when empty) that looks like NAME=value but defines nothing: a
// blank before the equals sign, or a NAME the program does not read there.
// Lines of any other form (comments, sections, text) are no settings and are
// passed over.
std::vector<std::string> IneffectiveSettingsLines(const std::vector<std::string>& lines,
                                                  std::string_view file);

}  // namespace dz
