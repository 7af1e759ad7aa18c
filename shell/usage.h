// The program's own words, answered before anything else is done: a usage
// text for --help, -h and /?, and the version for --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dz {

// The text to print for `args` (without the program name), when the first
// argument is one of the program's own words.
std::optional<std::string> OwnWordAnswer(const std::vector<std::string>& args);

}  // namespace dz
