// Reading requested members out of archives in-process with libarchive: LZH,
// the ZIPs the in-process ZIP reader leaves to it, and what bsdtar reads of
// today's uploads (7-Zip, RAR 4 and 5, TAR plain or compressed with gzip,
// bzip2 or xz, CAB). One pass over the archive, stopping as soon as every
// request holds a member from the root, so a solid archive is unpacked no
// further than its last wanted member; at most the cap read of any member.
// Reads the archive only.
#pragma once

#include <string>
#include <vector>

#include "services/command/member_extract.h"

namespace dz {

enum class ArchiveFormat {
  kZip,
  kLzh,
  kTarReadable,  // 7-Zip, RAR 4 and 5, TAR (plain, .gz, .bz2, .xz), CAB; by content
};

// What a scan of an archive found, besides the members it chose.
struct MemberScan {
  bool readable = false;  // the archive opened and its first header read
  // Chosen members whose packing the reader cannot decode (the early ZIP
  // methods, LZH -lh1-): (wish index, stored name) for a helper program.
  std::vector<std::pair<int, std::string>> undecodable;
  std::string error;       // the reader's message for the first failure
  bool encrypted = false;  // a header or a chosen member was encrypted
};

// Reads the archive `path`, or when `fd` is open the archive it reads
// (left open, read from its start).
MemberScan ScanWithLibarchive(ArchiveFormat format, const std::string& path, MemberWishList& wishes,
                              std::size_t cap, int fd = -1);

}  // namespace dz
