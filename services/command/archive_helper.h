// The archives libarchive alone reads (7-Zip, RAR, the TAR family, CAB:
// the formats whose memory is not bounded by the format) are read in a helper process: the
// program's own dizscout-command in a mode of its own, started like every
// archive helper (no terminal, its own session, killed with the program)
// and under an address-space limit, a CPU limit and the upload's deadline,
// since libarchive has no memory cap of its own. Inside, the scan runs
// within the upload's budget as well; the chosen members come back over a
// pipe. Touches only the helper it starts.
#pragma once

#include <span>
#include <string>

#include "services/archive/archive_format.h"
#include "services/archive/decode_budget.h"
#include "services/command/command_io.h"

namespace dz {

// The word that starts dizscout-command's helper mode.
inline constexpr std::string_view kScanHelperWord = "--scan-archive";

// Scans `archive` into `wishes` in a helper, within `limits` and `cap`. A
// helper that met a limit (or was ended for one) gives a scan whose limit
// says which.
MemberScan ScanInHelper(CommandIo& io, ArchiveType type, const std::string& archive,
                        MemberWishList& wishes, const DecodeLimits& limits, std::size_t cap);

// The helper mode itself: the words after kScanHelperWord. Writes the scan
// to standard output; the exit code is 0 when it could be written.
int RunScanHelper(std::span<const std::string> args);

}  // namespace dz
