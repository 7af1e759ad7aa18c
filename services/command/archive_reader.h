// Reading requested members out of ZIP and LZH archives in-process with
// libarchive: one pass over the archive, stopping as soon as every request
// holds a member from the root, at most the cap read of any member. Reads the
// archive only.
#pragma once

#include <string>
#include <vector>

#include "services/command/member_extract.h"

namespace dz {

enum class ArchiveFormat { kZip, kLzh };

struct LibarchiveScan {
  bool readable = false;  // the archive opened and its first header read
  // Chosen members whose packing libarchive cannot decode (the early ZIP
  // methods, LZH -lh1-): (wish index, stored name) for a helper program.
  std::vector<std::pair<int, std::string>> undecodable;
  std::string error;  // libarchive's message for the first failure
};

LibarchiveScan ScanWithLibarchive(ArchiveFormat format, const std::string& path,
                                  MemberWishList& wishes, std::size_t cap);

}  // namespace dz
