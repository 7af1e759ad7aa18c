// The benchmarks' in-process baseline: libarchive alone opening an archive,
// finding FILE_ID.DIZ and keeping its bytes (or writing them to FILE_ID.DIZ in
// the current directory), nothing else.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <string>

namespace dz::bench {

enum class BaselineFormat { kZip, kLzh, kZipOrLzh };

// True when the archive held FILE_ID.DIZ; `keep` null writes it to disk.
inline bool BaselineExtractDiz(const std::string& path, BaselineFormat format, std::string* keep) {
  archive* a = archive_read_new();
  if (format != BaselineFormat::kLzh) archive_read_support_format_zip(a);
  if (format != BaselineFormat::kZip) archive_read_support_format_lha(a);
  bool found = false;
  if (archive_read_open_filename(a, path.c_str(), 16384) == ARCHIVE_OK) {
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      if (strcasecmp(archive_entry_pathname(e), "FILE_ID.DIZ") != 0) continue;
      char buf[16384];
      la_ssize_t got;
      if (keep) {
        keep->clear();
        while ((got = archive_read_data(a, buf, sizeof buf)) > 0)
          keep->append(buf, static_cast<size_t>(got));
      } else {
        int fd = open("FILE_ID.DIZ", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        while ((got = archive_read_data(a, buf, sizeof buf)) > 0)
          if (write(fd, buf, static_cast<size_t>(got)) != got) break;
        close(fd);
      }
      found = true;
      break;
    }
  }
  archive_read_free(a);
  return found;
}

}  // namespace dz::bench
