// Reading requested members out of a ZIP archive in-process, without
// libarchive: the end record and the central directory from the archive's
// tail, then the local header and data of each chosen member (stored ones
// copied, deflated ones inflated, at most the cap, CRC-checked when whole).
// Members are matched and chosen through the MemberWishList exactly as the
// libarchive scan chooses them, in the order of their local headers. What
// this reader does not handle itself it leaves whole to the libarchive scan:
// other packing methods, ZIP64, split archives, and every archive whose
// records do not agree. Reads the archive only.
#pragma once

#include <cstddef>
#include <optional>

#include "services/archive/archive_format.h"
#include "services/archive/libarchive_reader.h"

namespace dz {

// Reads the ZIP archive `source`. On success the wishes hold the chosen
// members and the scan tells, as the libarchive scan does, which chosen
// members need the helper (shrunk, reduced, imploded) and whether one was
// encrypted. Empty when the archive is one to read with libarchive instead;
// the wishes are then untouched.
std::optional<MemberScan> ScanZipInProcess(ByteSource& source, MemberWishList& wishes,
                                           std::size_t cap);

// ZIP: this reader first, libarchive for what it leaves; written with libzip.
const ArchiveFormat& ZipFormat();

}  // namespace dz
