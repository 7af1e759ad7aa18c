// Adding files to ZIP archives through libzip. libzip writes the new archive
// beside the old one and renames it into place, so a failure leaves the
// archive as it was.
#pragma once

#include <string>
#include <vector>

#include "services/archive/archive_format.h"
#include "services/text/status.h"

namespace dz {

// Adds `files` to the ZIP archive `archive` (created when missing); a member
// of the same name, ignoring case, is replaced.
Status AddToZip(const std::string& archive, const std::vector<FileToAdd>& files);

// Ok when libzip finds the ZIP archive `path` whole, every local header
// agreeing with the central directory.
Status CheckZipHeaders(const std::string& path);

}  // namespace dz
