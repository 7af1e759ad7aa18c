// Text files of fixed-width records: one record per line, code page 437 bytes
// untouched. Written lines lose trailing blanks and end with CR LF. On reading,
// CR LF and bare LF end a line, a Ctrl-Z where a line would begin ends the file,
// and a line longer than the record keeps its first record-width characters
// (the rest of that line is skipped). Every call returns a Status and leaves
// it as last(), for callers that report the pending error later.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/dos/share.h"
#include "services/text/status.h"

namespace dz {

class TextFile {
 public:
  explicit TextFile(std::size_t record_width) : width_(record_width) {}
  ~TextFile() { Close(); }
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // `host_path` is already resolved; `shown_name` is how messages name the file
  // (defaults to the host path).
  Status Open(const std::string& host_path, ShareMode mode, std::string shown_name = {});
  // Creates (or empties) the file and opens it.
  Status Create(const std::string& host_path, ShareMode mode, std::string shown_name = {});
  // Cannot fail: every write reached the file when it was made, and its
  // status was given there.
  void Close();

  bool is_open() const { return file_.is_open(); }
  const std::string& name() const { return shown_name_; }
  std::size_t width() const { return width_; }

  // Appends one record at the end of the file (trailing blanks dropped, CR LF).
  // A last line without line end is ended first, and a final Ctrl-Z stays
  // last. A failed write (kDiskFull) takes back what it wrote.
  Status Append(std::string_view record);
  // Appends several records in one write: all of them, or (on failure) none.
  // Unless others are denied write, the append lock (share.h) is held from
  // the look-up of the end to the write, so that appends of several stations
  // never overwrite each other.
  Status AppendAll(const std::vector<std::string>& records);
  // Holds the append lock until ReleaseAppends (or Close), for a caller that
  // may take its append back: no other station appends meanwhile.
  Status HoldAppends();
  void ReleaseAppends();
  // Takes back the last append (the file is cut to where it began, a final
  // Ctrl-Z put back), while the appends are held or others denied write.
  Status TakeBackLastAppend();
  // Reads the next line into `record`, blank-padded to the width. At the end
  // of the file it fails with a nonzero code (err::kEntryNotFound) and leaves
  // `record` blank.
  Status ReadNext(std::string& record);
  // Reads the next line as it stands, without its line end and cut to the
  // width but not padded; the view lasts until the next call on this file.
  // At the end it fails as ReadNext does and leaves `line` empty.
  Status ReadView(std::string_view& line);
  // True when no further line can be read (end of data or Ctrl-Z).
  bool AtEnd();

  // The read position: the byte offset of the next line to be read.
  std::int64_t Position() const { return read_pos_; }
  Status SetPosition(std::int64_t position);
  Status GoToFirst() { return SetPosition(0); }

  const Status& last() const { return last_; }

 private:
  Status Remember(Status s);
  Status LoadAt(std::int64_t offset);
  bool Buffered(std::int64_t offset, Status* status);
  std::string_view LineWithoutEnd(std::string_view line, bool ended) const;
  Status ReadViewAcrossLoads(std::string_view& line);

  std::size_t width_;
  SharedFile file_;
  std::string host_path_;
  std::string shown_name_;
  std::int64_t read_pos_ = 0;
  // Read-ahead buffer starting at buf_start_.
  std::string buf_;
  std::int64_t buf_start_ = 0;
  std::string spill_;  // a line read across loads
  Status last_;
  // Where the last append left the end, trusted only while others are denied write.
  struct KnownEnd {
    std::int64_t size;
    bool ends_in_mark;
  };
  bool sole_writer_ = false;
  bool appends_held_ = false;
  std::optional<KnownEnd> before_last_append_;
  std::size_t load_size_ = 4 * 1024;  // the next read-ahead
  std::optional<KnownEnd> known_end_;
};

// Makes an empty file, never emptying one that exists (also one that another
// station made meanwhile: that is success too). kPathNotFound for a missing
// directory.
// `created` (when given) tells whether this call made it.
Status CreateEmptyFile(const std::string& host_path, const std::string& shown_name,
                       bool* created = nullptr);

// Deletes a file by host path; kFileNotFound when it does not exist, kSharing
// while another open denies write to it.
Status DeleteFile(const std::string& host_path);
// Copies `from` to `to`, replacing an existing target, through a temporary
// file in the target's directory renamed into place.
Status CopyFile(const std::string& from, const std::string& to);
// Copies `from` to `to` but never replaces a file: kFileExists when `to`
// exists (by its exact name; callers resolve names ignoring case first), even
// when it appears while the copy runs, and the file there stays as it was.
// The data goes to a temporary file in `to`'s directory, flushed to disk, and
// only then appears under `to`'s name, so a full disk (kDiskFull) or an
// interrupted copy never leaves a partial file under it. kPathNotFound when
// the directory is missing.
Status CopyFileNoReplace(const std::string& from, const std::string& to);

}  // namespace dz
