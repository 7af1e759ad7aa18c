// ARJ archives. No library reads them, so the `arj` program does the work;
// the headers are read here to find a member's exact stored name (arj matches
// names with their case) and to tell files from directories and labels.
// Extraction and adding run `arj` in a scratch directory; the archive in the
// caller's directory is only ever replaced whole, by rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/command/command_io.h"
#include "services/command/member_extract.h"

namespace dz {

struct ArjMember {
  std::string name;            // as stored, '/' or '\' separated
  std::uint8_t file_type = 0;  // 0 binary, 1 text, 3 directory, 4 volume label ...
  std::uint32_t original_size = 0;
  bool regular() const { return file_type == 0 || file_type == 1; }
};

// The members of the ARJ archive `path` (the archive may follow a
// self-extractor). False when it is not an ARJ archive or its headers are
// damaged before the end.
bool ReadArjMembers(const std::string& path, std::vector<ArjMember>& members);

// Fills `wishes` from the ARJ archive `path` through the arj program.
// Returns false when `path` is not a readable ARJ archive.
bool ExtractArjMembers(CommandIo& io, const std::string& path, MemberWishList& wishes);

struct FileToAdd {
  std::string host_path;    // the file on disk
  std::string stored_name;  // the name it gets in the archive
};

// Adds (or replaces) `files` in the ARJ archive `archive` (created when
// missing) and replaces the archive atomically.
Status AddToArj(CommandIo& io, const std::string& archive, const std::vector<FileToAdd>& files);

}  // namespace dz
