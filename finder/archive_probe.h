// Descriptions out of archives: FILE_ID.DIZ (or else DESC.SDI) from ZIP, ARJ
// and LZH uploads and from 7-Zip, RAR, TAR (plain or compressed) and CAB
// ones, README members for what nothing else describes, and FILE_NFO.DIZ put
// back into archives that captured text described (where the format can be
// written; elsewhere the log says so). All archive work goes through
// a command runner (the command interpreter named by COMSPEC), with the verbs
// of the archiver's row in archiver_verbs.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finder/command_runner.h"
#include "finder/finder_context.h"
#include "finder/listing_format.h"

namespace dz {

class ArchiveProbe {
 public:
  // With the built-in command interpreter (interpreter_runner.h).
  explicit ArchiveProbe(FinderContext& context);
  ArchiveProbe(FinderContext& context, std::unique_ptr<CommandRunner> runner);
  ~ArchiveProbe();
  ArchiveProbe(const ArchiveProbe&) = delete;
  ArchiveProbe& operator=(const ArchiveProbe&) = delete;

  // The archive probe of `file`. True when `lines` holds a description and
  // `first` is prepared; false when the file must wait for the capture search.
  bool Probe(const FileEntry& file, DescriptionLines& lines, ListingRecord& first);
  // Lets a few threads read `files` ahead of their probes (read_ahead.h),
  // when the probes' commands run in this process and `threads` is above 1,
  // until EndReadAhead. `files` are probed in their order, each at most once.
  void StartReadAhead(const std::vector<FileEntry>& files, std::size_t threads);
  void EndReadAhead();
  // True when `file`, the next to be probed, was opened ahead and is
  // unchanged since: it can be read.
  bool ReadAheadHolds(const FileEntry& file);
  // The README probe of a waiting file (only called with README=YES).
  bool ProbeReadme(const FileEntry& file, DescriptionLines& lines, ListingRecord& first);
  // Puts `lines` (and AddSpec) into the archive as FILE_NFO.DIZ. A
  // FILE_NFO.DIZ that cannot be written whole is logged and not moved in.
  void InsertNfo(const FileEntry& file, const DescriptionLines& lines);
  // The member (FILE_ID.DIZ or DESC.SDI) the last successful Probe read.
  std::string_view found_member() const;
  // In a dry run, the size `file` would have after the adds a real run
  // makes to it (tried on a private copy); nullopt when none was tried.
  std::optional<std::int64_t> SizeAfterAdds(const FileEntry& file) const;
  // The size of `file`, the upload just probed, as the look that let its
  // read-ahead serve found it, when nothing was written into it since;
  // nullopt when it must be looked at.
  std::optional<std::int64_t> SizeSeenUnchanged(const FileEntry& file) const;

  // True once a command line of this run showed that the command
  // interpreter cannot run the archiver commands (it ended with 126 or 127,
  // or took its "/C" for a file name, as a POSIX shell does). The log has
  // said so once, with the command; no further archiver runs, and Probe
  // finds nothing in any archive.
  bool CannotRunArchivers() const;
  // Why, for the files not probed.
  std::string CannotRunArchiversReason() const;

  // When the last Probe or ProbeReadme gave its upload up because reading
  // it met a limit of its budget: the limit's words, as the log line
  // "ARCHIVE TOO COSTLY TO READ: NAME (...)" gives them; empty otherwise.
  // Such an upload is read no further and never written into.
  const std::string& Refusal() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dz
