// The archivers the archive probe drives, one row each: how an upload is
// recognised, and the command words for taking members out, adding the
// message file and moving FILE_NFO.DIZ in. A new format is a new row; a
// row without add and move verbs is read only (no message file, no
// FILE_NFO.DIZ). Pure data: touches nothing.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/archive/archive_format.h"

namespace dz {

struct ArchiverVerbs {
  ArchiveType type;
  std::string_view extension;     // found anywhere in the upper-cased name
  std::string_view extract;       // before the archive's name: "PKUNZIP"
  std::string_view extract_tail;  // after the members: " /O" (overwrite)
  std::string_view add;           // before the archive's name; empty: read only
  std::string_view move;          // likewise, for a member moved in
  bool readme = false;            // the README probe looks inside

  bool writable() const { return !add.empty() && !move.empty(); }
  // The tails after "<COMSPEC>"; `archive` and `members` are quoted words.
  std::string ExtractTail(std::string_view archive, std::string_view members) const {
    return Tail({extract, archive, members}, extract_tail, " > NUL");
  }
  std::string AddTail(std::string_view archive, std::string_view files) const {
    return Tail({add, archive, files}, {}, {});
  }
  std::string MoveTail(std::string_view archive, std::string_view files) const {
    return Tail({move, archive, files}, {}, {});
  }

 private:
  // " /C" and the words, each after a blank, then `after` and `redirect`, in
  // one allocation.
  static std::string Tail(std::initializer_list<std::string_view> words, std::string_view after,
                          std::string_view redirect) {
    std::size_t size = 3 + after.size() + redirect.size();
    for (std::string_view w : words) size += 1 + w.size();
    std::string tail;
    tail.reserve(size);
    tail.append(" /C");
    for (std::string_view w : words) tail.append(" ").append(w);
    tail.append(after).append(redirect);
    return tail;
  }
};

// In the order names are tried: a name holding both ".ZIP" and ".ARJ" is a ZIP.
inline constexpr ArchiverVerbs kArchivers[] = {
    {ArchiveType::kZip, ".ZIP", "PKUNZIP", " /O", "PKZIP", "PKZIP -M", true},
    {ArchiveType::kArj, ".ARJ", "ARJ E", " /Y", "ARJ A", "ARJ M", true},
    {ArchiveType::kLzh, ".LZH", "LHA E", "", "LHA A", "LHA M", false},
    {ArchiveType::kLzh, ".LHA", "LHA E", "", "LHA A", "LHA M", false},  // Amiga uploads
    // Today's formats, read by the interpreter's TAR (the format is told by
    // the content) and never written.
    {ArchiveType::k7Zip, ".7Z", "TAR -xf", "", "", "", true},
    {ArchiveType::kRar, ".RAR", "TAR -xf", "", "", "", true},
    {ArchiveType::kTar, ".TAR", "TAR -xf", "", "", "", true},
    {ArchiveType::kTar, ".TGZ", "TAR -xf", "", "", "", true},
    {ArchiveType::kTar, ".TBZ", "TAR -xf", "", "", "", true},
    {ArchiveType::kTar, ".TXZ", "TAR -xf", "", "", "", true},
    {ArchiveType::kCab, ".CAB", "TAR -xf", "", "", "", true},
};

// The row for an upload's name (any case), or nullptr.
const ArchiverVerbs* ArchiverFor(std::string_view name);

}  // namespace dz
