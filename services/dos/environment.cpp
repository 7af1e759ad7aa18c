// The DOS environment on the host: the process environment, plus the path of
// the program's own command interpreter where DOS would have named
// COMMAND.COM. Reads the environment and /proc/self/exe; changes nothing.
#include "services/dos/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace dz {

std::string EnvironmentValue(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value != nullptr && *value != '\0') return value;
  if (key == "COMSPEC") return BuiltinInterpreterPath();
  return {};
}

std::string ProgramDirectory() {
  // The program file does not move while it runs: looked up once.
  static const std::string dir = [] {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : buf.substr(0, slash);
  }();
  return dir;
}

std::string BuiltinInterpreterPath() {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return "dizscout-command";  // found on PATH then
  return dir == "/" ? "/dizscout-command" : dir + "/dizscout-command";
}

}  // namespace dz
