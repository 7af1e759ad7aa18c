// Reading requested members out of archives in-process with libarchive: LZH,
// the ZIPs the in-process ZIP reader leaves to it, and what bsdtar reads of
// today's uploads (7-Zip, RAR 4 and 5, TAR plain or compressed with gzip,
// bzip2 or xz, CAB). One pass over the archive, stopping as soon as every
// request holds a member from the root, so a solid archive is unpacked no
// further than its last wanted member; at most the cap read of any member.
// Reads the archive only, through its byte source.
#pragma once

#include <cstddef>

#include "services/archive/archive_format.h"

namespace dz {

// Scans with libarchive's reader of `type` (ZIP, LZH, or for any other the
// formats told apart by content).
MemberScan ScanWithLibarchive(ArchiveType type, ByteSource& source, MemberWishList& wishes,
                              std::size_t cap);

// 7-Zip, RAR, TAR and CAB: read only.
const ArchiveFormat& LibarchiveFormat();

}  // namespace dz
