// The DOS view of a host directory: regular files whose names are valid 8.3
// names, upper-cased. Everything else a DOS program could not have seen is
// left out, and the host names of files left out are handed back so that the
// caller can say why they were passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/file_stamp.h"
#include "services/text/status.h"

namespace dz {

struct DosEntry {
  std::string name;       // upper-cased 8.3 name
  std::string host_name;  // the name on the host
  std::int64_t size = 0;
  bool is_directory = false;
  std::int64_t mtime = 0;  // seconds since the epoch
};

struct DirectoryView {
  Status status;                  // the directory could not be read
  std::vector<DosEntry> entries;  // in host (readdir) order
  // Regular files left out: case twins whose DOS name matches the mask, and
  // names that are no DOS names when the mask matches every name ("*.*").
  std::vector<std::string> not_dos;
};

// Of two host names equal ignoring case, the one a DOS name means: the one
// already in upper case, else the first in byte order.
bool PreferredName(std::string_view a, std::string_view b);

// Valid DOS 8.3 name: base 1-8, optional extension 1-3, characters from A-Z
// a-z 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsDosName(std::string_view name);

// Entries of `host_dir` matching the DOS `mask` ("*.*" for all). Directories
// are listed only when `with_directories` is set ("." and ".." never).
// Dot-files are hidden; links, devices and sockets are not files.
DirectoryView ListDirectory(std::string_view host_dir, std::string_view mask,
                            bool with_directories = false);

// The same files of `host_dir` without their sizes and times (left at 0),
// for a caller that shows names only: a file whose type the directory tells
// needs no stat, so a directory of many thousand uploads lists quickly.
DirectoryView ListDirectoryNames(std::string_view host_dir, std::string_view mask);

// Every subdirectory of `host_dir`, for walking a modern disk: those whose
// names are no DOS names too. `name` is the upper-cased DOS name of the one
// the DOS view shows; empty for the others (long names, case twins), which
// keep only their `host_name`. Dot-directories are hidden; a link to a
// directory counts as one. In host order; `not_dos` stays empty.
DirectoryView ListSubdirectories(std::string_view host_dir);

// A regular file of the DOS view: upper-cased 8.3 name and size.
struct DosFile {
  std::string name;
  std::int64_t size = 0;
  FileStamp stamp;  // what the stat that gave the size said
};

struct DosFileList {
  Status status;                     // the directory could not be read
  std::vector<DosFile> files;        // ascending by name
  std::vector<std::string> not_dos;  // as DirectoryView's for the mask "*.*"
  std::vector<std::string> hidden;   // names beginning with a dot, in host order
};

// The regular files ListDirectory(host_dir, "*.*") shows, for directories of
// any size: nothing kept but names and sizes, so that memory grows by little
// more than the names. The directory is read once; what else needs its
// names (the sweeps of leftovers, which are all dot-names) takes `hidden`.
DosFileList ListDosFiles(std::string_view host_dir);

}  // namespace dz
