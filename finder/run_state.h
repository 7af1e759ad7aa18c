// The finder's working values for one run, shared by the run, the archive
// probe, the capture search, the clean-up, redirection and the entry writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "services/dos/file_stamp.h"

namespace dz {

inline constexpr std::size_t kNameWidth = 12;
inline constexpr std::size_t kLineWidth = 46;     // one description line
inline constexpr std::size_t kCarryWidth = 92;    // a FILE_ID.DIZ record, the reflow carry
inline constexpr std::size_t kListingWidth = 80;  // a listing record

// A file of the search directory: NAME (12, upper case, blank-padded) and SIZE.
struct FileEntry {
  FileEntry() = default;
  FileEntry(std::string n, std::int64_t s, FileStamp st = {})
      : name(std::move(n)), size(s), stamp(st) {}

  std::string name;
  std::int64_t size = 0;
  FileStamp stamp;  // what the directory pass saw of the file; unknown for others
};

// The description in hand: each entry exactly kLineWidth characters, blank-padded.
using DescriptionLines = std::vector<std::string>;

enum class DescriptionSource { kArchive, kReadme, kCapture };

// The finder's switches, looked up once at the start of a run.
struct FinderOptions {
  std::uint8_t line_limit = 0;  // LIMIT, low 8 bits; 0 = no limit
  bool filter = true;           // FILTER not beginning with OFF
  bool skip_ext = false;        // SKIPEXT beginning with Y
  bool readme = false;          // README = YES
  bool no_diz = false;          // NODIZ = YES
  bool debug = false;           // DebugLevel 1
};

}  // namespace dz
