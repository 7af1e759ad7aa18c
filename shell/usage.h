// The program's own words, answered before anything else is done: a usage
// text for --help, -h and /?, and the version for --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dz {

// The text to print for `args` (without the program name) when one of them
// is --help, -h or --version (before "--"), or the first is /?.
std::optional<std::string> OwnWordAnswer(const std::vector<std::string>& args);

// `--lock-test DIR` (hold the locks) or `--lock-test DIR --probe`.
struct LockTestWords {
  std::string dir;
  bool probe = false;
  bool valid = false;  // false: the words after --lock-test are not one of those
};
// The lock self-test's words, when the first argument is --lock-test.
std::optional<LockTestWords> LockTestAsked(const std::vector<std::string>& args);

// The usage text of --help.
std::string UsageText();

}  // namespace dz
