// Host-file jobs that several services share: splitting a host path into its
// directory and name, comparing two files byte for byte, and reading a span
// of an open file whole. Touches only the files it is handed, for reading.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads exactly `n` bytes at `offset` of `fd`, through short reads and
// interruptions; false when the file ends first or a read fails.
bool ReadFullyAt(int fd, std::uint64_t offset, void* buf, std::size_t n);

}  // namespace dz
