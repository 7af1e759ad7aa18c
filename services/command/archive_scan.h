// The reading of an open archive's requested members in this process, the
// one step of an extraction that needs neither the current directory nor a
// helper program: the same whether the command reads the archive itself or
// another thread read it ahead of the command. Within the upload's decoding
// budget. Reads the archive it is given; touches nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/archive/archive_format.h"
#include "services/archive/decode_budget.h"

namespace dz {

// What a scan of one archive for some members found.
struct ScannedArchive {
  MemberScan scan;  // its limit says which of the budget's was met, if any
  MemberWishList wishes;
  std::uint64_t size = 0;  // of the archive, as read
};

// Scans the regular file open as `fd` (`size` bytes) with `format` (one
// that reads within bounded memory) for `members`, at most `cap` bytes of
// each, within the budget of an archive of that size to be read by
// `deadline` (`seconds` being what the deadline was set from).
ScannedArchive ScanOpenArchive(const ArchiveFormat& format, int fd, std::uint64_t size,
                               const std::vector<std::string>& members, std::size_t cap,
                               DecodeClock::time_point deadline, int seconds);

}  // namespace dz
