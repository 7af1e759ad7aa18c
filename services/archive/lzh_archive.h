// LZH archives: their headers (levels 0, 1 and 2) read here, and a writer of
// stored (-lh0-) members, since libarchive reads LZH but cannot write it.
// Adding copies the members that stay, byte for byte, into a new archive
// beside the old one and renames it into place; the old archive is never
// written to. Reading of packed members is libarchive's
// (libarchive_reader.h), with `lha` for the methods it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/archive/archive_format.h"
#include "services/archive/byte_source.h"
#include "services/text/status.h"

namespace dz {

struct LzhMember {
  std::string name;          // directory part (if any) and file name, '/' separated
  std::string method;        // "-lh5-", "-lhd-" ...
  std::uint64_t offset = 0;  // of the header
  std::uint64_t length = 0;  // header and data
  std::uint64_t data_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint32_t size = 0;  // unpacked
  std::uint16_t crc = 0;   // CRC-16 of the unpacked bytes
};

// The members of the LZH archive `path`; false when the headers are damaged
// or of an unknown level.
// On failure `members` holds those before the damage.
bool ReadLzhMembers(const std::string& path, std::vector<LzhMember>& members);
bool ReadLzhMembers(ByteSource& src, std::vector<LzhMember>& members);

// A level-0 member header: `method` ("-lh0-", "-lh1-" ...), sizes, the CRC-16
// of the unpacked bytes and a DOS date and time; the header checksum included.
std::string LzhLevel0Header(std::string_view method, std::string_view name,
                            std::uint32_t packed_size, std::uint32_t size, std::uint16_t crc,
                            std::uint32_t dos_time);
// The CRC-16 an LZH header carries for `bytes`.
std::uint16_t LzhCrc16(std::string_view bytes);

// One stored member: level-0 header (DOS time of `mtime`), then the bytes.
std::string StoredLzhMember(std::string_view name, std::string_view bytes, std::int64_t mtime);

// Adds `files` as stored members to the LZH archive `archive` (created when
// missing), replacing members of the same name (ignoring case); the archive
// is replaced atomically.
Status AddToLzh(const std::string& archive, const std::vector<FileToAdd>& files);

// LZH: libarchive's reader, then this one's headers past where it stopped;
// written here.
const ArchiveFormat& LzhFormat();

}  // namespace dz
