// Host-file jobs that several services share: splitting a host path into its
// directory and name, and comparing two files byte for byte. Touches only
// the files it is handed, for reading.
#pragma once

#include <string>
#include <string_view>

namespace dz {

struct HostPathParts {
  std::string dir;   // "." for a bare name, "/" for a name at the root
  std::string name;  // what follows the last '/'
};

HostPathParts SplitHostPath(std::string_view path);

// `name` inside host directory `dir`, with one '/' between them. A host name
// may hold a backslash, so nothing in `name` is read as a separator.
std::string JoinHostPath(std::string_view dir, std::string_view name);

// True when both files can be read and hold the same bytes.
bool SameContents(const std::string& a, const std::string& b);

}  // namespace dz
