// The finder's settings-file words that have a field width. A value longer
// than its field is never cut (a cut GONE list would leave a word half
// stripped from descriptions); the run does not start on it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "services/settings/startup_values.h"

namespace dz {

inline constexpr std::size_t kGoneWidth = 81;

// The words whose DIZSCOUT.INI value is longer than its field; empty when all fit.
std::vector<std::string> OverlongFinderWords(const StartupValues& values);

}  // namespace dz
