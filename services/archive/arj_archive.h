// ARJ archives, read and written in-process: the main and member headers
// with their CRC-32s, members stored or packed by methods 1 to 4 (see
// arj_unpack.h), and adding stored members by writing a new archive beside
// the old one and renaming it into place. Not read: garbled (password)
// members and members split across volumes; not written: multi-volume,
// secured and protected archives. Reads the archives it is given; writes
// only the archive it adds to, whole, by rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/archive/archive_format.h"
#include "services/archive/byte_source.h"
#include "services/text/status.h"

namespace dz {

struct ArjMember {
  std::string name;  // as stored, '/' or '\' separated
  std::uint8_t flags = 0;
  std::uint8_t method = 0;     // 0 stored, 1 to 4 packed
  std::uint8_t file_type = 0;  // 0 binary, 1 text, 3 directory, 4 volume label ...
  std::uint32_t packed_size = 0;
  std::uint32_t original_size = 0;
  std::uint32_t crc = 0;          // of the unpacked bytes
  std::uint64_t offset = 0;       // of the member's header
  std::uint64_t data_offset = 0;  // of its packed bytes
  bool regular() const { return file_type == 0 || file_type == 1; }
  bool garbled() const { return (flags & 0x01) != 0; }
  // Continued in the next volume or from the last one.
  bool split() const { return (flags & (0x04 | 0x08)) != 0; }
};

struct ArjLayout {
  bool found = false;             // a main header was found
  std::uint64_t main_offset = 0;  // after a self-extractor, if any
  std::uint64_t members_offset = 0;
  std::uint8_t main_flags = 0;
  std::vector<ArjMember> members;
  std::uint64_t end_offset = 0;  // of the end mark (complete archives)
  std::uint64_t file_size = 0;
};

// Reads the headers of the ARJ archive `src`: each checked against
// its CRC-32, each member's bytes within the file, up to the end mark. On
// failure `layout` holds what came before the damage (`found` false when
// not even a main header was there).
Status ReadArjLayout(ByteSource& src, ArjLayout& layout);

// At most `cap` bytes of `member` of the archive `src`, checked
// against the member's CRC-32 when the whole member was read.
Status ReadArjMember(ByteSource& src, const ArjMember& member, std::size_t cap, std::string& bytes);

// Checks that the ARJ archive `path` can be rewritten with its members kept
// byte for byte: its headers whole and none of the kinds that are not
// written here. A missing archive passes.
Status CheckArjForWriting(const std::string& path);

// ARJ: scanned here (damage after the main header, and a member that cannot
// be read, reported; what could be read still serves) and written here.
const ArchiveFormat& ArjFormat();

// Adds `files` as stored members to the ARJ archive `archive` (created when
// missing), replacing members of the same name ignoring case; every other
// member is kept byte for byte and the archive is replaced atomically.
Status AddToArj(const std::string& archive, const std::vector<FileToAdd>& files);

}  // namespace dz
