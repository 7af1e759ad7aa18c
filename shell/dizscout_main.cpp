// dizscout: describes the uploads of a board's search directory.
#include <string>
#include <vector>

#include "shell/program.h"
#include "shell/stop_signals.h"

int main(int argc, char** argv) {
  // Before anything else: a stop signal at any moment ends the run the
  // same way.
  dz::InstallStopSignals();
  return dz::RunDizscout(std::vector<std::string>(argv + 1, argv + argc));
}
