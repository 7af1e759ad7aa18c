// The archive formats behind one descriptor: the one name of a format
// (`ArchiveType`), what a scan of an archive's members finds, what is added
// to one, and the registry that hands out each format's reader and writer.
// A new format is a reader file of its own and one line of the registry
// (with its DOS archiver's words, when the interpreter serves one for it).
// Touches nothing itself; see each format's file for what it reads or writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/archive/byte_source.h"
#include "services/archive/decode_budget.h"
#include "services/archive/member_wish_list.h"
#include "services/text/status.h"

namespace dz {

enum class ArchiveType { kNone, kZip, kArj, kLzh, k7Zip, kRar, kTar, kCab };

struct FileToAdd {
  std::string host_path;    // the file on disk
  std::string stored_name;  // the name it gets in the archive
};

// What a scan of an archive found, besides the members it chose.
struct MemberScan {
  bool readable = false;  // the archive opened and its first header read
  // Chosen members whose packing the reader cannot decode (the early ZIP
  // methods, LZH -lh1-): (wish index, stored name) for a helper program.
  std::vector<std::pair<int, std::string>> undecodable;
  std::string error;       // the reader's message for the first failure
  bool encrypted = false;  // a header or a chosen member was encrypted
  // Damage met on the way that the reader stepped past, each to be said
  // once; with some, an archive that yields nothing counts as damaged.
  std::vector<std::string> damage;
  // The limit of the decoding budget the scan met, if any (what was chosen
  // before it stays chosen, but the archive is given up).
  DecodeLimit limit = DecodeLimit::kNone;
};

class ArchiveFormat {
 public:
  virtual ~ArchiveFormat() = default;
  // Fills `wishes` from the archive `source`, at most `cap` bytes of each
  // chosen member.
  virtual MemberScan Scan(ByteSource& source, MemberWishList& wishes, std::size_t cap) const = 0;
  // What a scan says of an archive that could not be opened at all.
  virtual std::string CannotOpen(const std::string& path) const {
    return "Failed to open '" + path + "'";
  }
  virtual bool writable() const { return false; }
  // True when the reader's memory is bounded by the format itself (small
  // windows, no compression layers around it), so that it may read in this
  // process; false sends it to a helper process under a memory limit.
  virtual bool memory_bounded() const { return true; }
  // Ok when the existing regular file `path` may be written into: its
  // headers whole and consistent.
  virtual Status CheckHeaders(const std::string& path) const;
  // Adds `files` to `archive` (created when missing), replacing members of
  // the same name ignoring case, the archive replaced whole or not at all.
  virtual Status Add(const std::string& archive, const std::vector<FileToAdd>& files) const;
};

// The format of `type`; nullptr for kNone.
const ArchiveFormat* FormatFor(ArchiveType type);

// The DOS archiver of a format that takes a verb, then the archive and the
// names ("ARJ E FOO.ARJ FILE_ID.DIZ"), as the interpreter serves it.
struct VerbArchiver {
  ArchiveType type = ArchiveType::kNone;
  std::string_view name;       // "ARJ"
  std::string_view overwrite;  // the switch that lets an extraction replace files: "Y"
  std::string_view extension;  // given to an archive named without one: ".ARJ"
};

// The verb archiver called `name` (upper case, no ".EXE"); empty when none is.
std::optional<VerbArchiver> VerbArchiverNamed(std::string_view name);

}  // namespace dz
