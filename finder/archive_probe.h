// Descriptions out of archives: FILE_ID.DIZ from ZIP, ARJ and LZH uploads,
// README members for what nothing else describes, and FILE_NFO.DIZ put back
// into archives that captured text described. All archive work goes through
// the command interpreter named by COMSPEC, in the search directory.
#pragma once

#include <memory>

#include "finder/finder_context.h"
#include "finder/listing_format.h"

namespace dz {

enum class ArchiveType { kNone, kZip, kArj, kLzh };

// By the upper-cased name holding ".ZIP", ".ARJ" or ".LZH" anywhere.
ArchiveType ArchiveTypeOf(std::string_view name);

class ArchiveProbe {
 public:
  explicit ArchiveProbe(FinderContext& context);
  ~ArchiveProbe();
  ArchiveProbe(const ArchiveProbe&) = delete;
  ArchiveProbe& operator=(const ArchiveProbe&) = delete;

  // The archive probe of `file`. True when `lines` holds a description and
  // `first` is prepared; false when the file must wait for the capture search.
  bool Probe(const FileEntry& file, DescriptionLines& lines, ListingRecord& first);
  // The README probe of a waiting file (only called with README=YES).
  bool ProbeReadme(const FileEntry& file, DescriptionLines& lines, ListingRecord& first);
  // Puts `lines` (and AddSpec) into the archive as FILE_NFO.DIZ.
  void InsertNfo(const FileEntry& file, const DescriptionLines& lines);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dz
