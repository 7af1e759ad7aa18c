// Uploads of today's formats for the tests, built for real: 7-Zip and TAR
// (plain, gzip, bzip2, xz) through libarchive's writer, the one bsdtar uses;
// RAR 4, RAR 5 and CAB archives of stored members from small generators of
// their headers, since no free writer of them exists here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/archive_fixtures.h"

namespace dz::testing {

enum class WrittenFormat { k7Zip, kTar, kTarGz, kTarBz2, kTarXz };

// Writes `members` (files, symbolic links whose bytes are the target, and
// directories) in that order; a 7-Zip archive is one solid block.
void MakeWithLibarchive(const std::filesystem::path& archive, WrittenFormat format,
                        const std::vector<ZipMember>& members);

struct StoredMember {
  std::string name;  // as stored, "\" or "/" separating folders
  std::string bytes;
  bool encrypted = false;  // RAR 4 only: flagged as encrypted, bytes stored as they are
};

// RAR 4 (the format of RAR 2.9 to 4.x): marker, archive header, one stored
// (method 0x30) file header per member, end block.
std::string Rar4Stored(const std::vector<StoredMember>& members);
// RAR 5: signature, main header, one stored file header per member, end.
std::string Rar5Stored(const std::vector<StoredMember>& members);
// CAB: one folder without compression holding every member.
std::string CabStored(const std::vector<StoredMember>& members);

}  // namespace dz::testing
