#include "services/command/archive_scan.h"

namespace dz {

ScannedArchive ScanOpenArchive(const ArchiveFormat& format, int fd, std::uint64_t size,
                               const std::vector<std::string>& members, std::size_t cap,
                               DecodeClock::time_point deadline, int seconds) {
  ScannedArchive out{{}, MemberWishList(members), size};
  DecodeBudget budget(DecodeLimits::For(size, deadline, seconds));
  FileByteSource source(fd, size);
  source.set_decode_budget(&budget);
  out.scan = format.Scan(source, out.wishes, cap);
  if (out.scan.limit == DecodeLimit::kNone) out.scan.limit = budget.met();
  return out;
}

}  // namespace dz
