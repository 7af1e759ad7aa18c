// dizscout: describes the uploads of a board's search directory.
#include <string>
#include <vector>

#include "shell/program.h"

int main(int argc, char** argv) {
  return dz::RunDizscout(std::vector<std::string>(argv + 1, argv + argc));
}
