// The program entry: the start-up steps, the choice of run mode, and the end
// in the launch directory.
#pragma once

#include <string>
#include <vector>

namespace dz {

// Runs the program with the host's arguments (without the program name) and
// returns its exit code.
int RunDizscout(const std::vector<std::string>& args);

}  // namespace dz
