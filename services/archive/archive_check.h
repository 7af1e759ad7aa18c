// The check an archive passes before anything writes into it: its headers
// read in-process, whole and consistent, so that a damaged upload is never
// handed to an archiver (which might spin on it or make it worse). Reads the
// archive only.
#pragma once

#include <string>

#include "services/archive/archive_format.h"
#include "services/text/status.h"

namespace dz {

// Ok when `path` is missing (a writer creates it) or an archive of `type`
// whose headers are whole; otherwise an error whose text says what is wrong.
Status CheckArchiveForWriting(ArchiveType type, const std::string& path);

}  // namespace dz
