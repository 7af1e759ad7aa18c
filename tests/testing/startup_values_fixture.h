// Start-up values from a command tail, settings-file lines and a map standing
// for the environment, for tests of the lookup and of what start-up fills.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/settings/startup_values.h"

namespace dz::testing {

inline StartupValues Values(std::string_view tail, std::vector<std::string> ini = {},
                            std::map<std::string, std::string, std::less<>> env = {}) {
  return StartupValues(StartupValues::SplitCommandTail(tail), std::move(ini),
                       [env](std::string_view name) {
                         auto it = env.find(name);
                         return it == env.end() ? std::string() : it->second;
                       });
}

}  // namespace dz::testing
