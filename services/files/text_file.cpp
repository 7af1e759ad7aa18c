// Text files of fixed-width records, and deleting and copying files by host
// path. Reading goes through a read-ahead buffer, so a capture listing of a
// million lines costs a few hundred reads, not one per line. Touches only the
// files it is given (and, for a copy, one temporary file beside the target).
#include "services/files/text_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "services/files/file_descriptor.h"
#include "services/files/host_files.h"
#include "services/files/temp_file.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr std::size_t kReadAhead = 256 * 1024;
constexpr std::size_t kFirstLoad = 4 * 1024;
constexpr char kCtrlZ = 26;

Status HostError(const std::string& shown) { return Status::FromErrno(errno, shown); }

Status EndOfFile(const std::string& shown) {
  return Status::Error(err::kEntryNotFound, "end of file: no further line to read", shown);
}

}  // namespace

TextFile::TextFile(TextFile&&) noexcept = default;

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    Close();
    width_ = other.width_;
    file_ = std::move(other.file_);
    host_path_ = std::move(other.host_path_);
    shown_name_ = std::move(other.shown_name_);
    read_pos_ = other.read_pos_;
    buf_ = std::move(other.buf_);
    buf_start_ = other.buf_start_;
    last_ = std::move(other.last_);
    sole_writer_ = other.sole_writer_;
    appends_held_ = std::exchange(other.appends_held_, false);
    before_last_append_ = other.before_last_append_;
    load_size_ = other.load_size_;
    known_end_ = other.known_end_;
  }
  return *this;
}

Status TextFile::Remember(Status s) {
  // Called for every line read: a success after a success copies nothing.
  if (s.ok()) {
    if (!last_.ok()) last_ = Status::Ok();
    return s;
  }
  if (s.file().empty()) s = s.WithFile(shown_name_);
  last_ = s;
  return s;
}

Status TextFile::Open(const std::string& host_path, ShareMode mode, std::string shown_name) {
  Close();
  host_path_ = host_path;
  shown_name_ = shown_name.empty() ? host_path : std::move(shown_name);
  sole_writer_ = mode.deny == Deny::kWrite || mode.deny == Deny::kReadWrite;
  return Remember(SharedFile::Open(host_path, mode, &file_).WithFile(shown_name_));
}

Status TextFile::Create(const std::string& host_path, ShareMode mode, std::string shown_name) {
  Close();
  host_path_ = host_path;
  shown_name_ = shown_name.empty() ? host_path : std::move(shown_name);
  sole_writer_ = mode.deny == Deny::kWrite || mode.deny == Deny::kReadWrite;
  return Remember(SharedFile::Create(host_path, mode, &file_).WithFile(shown_name_));
}

void TextFile::Close() {
  ReleaseAppends();
  before_last_append_.reset();
  file_.Close();
  load_size_ = kFirstLoad;
  known_end_.reset();
  read_pos_ = 0;
  buf_.clear();
  buf_start_ = 0;
  last_ = Status::Ok();
}

Status TextFile::Append(std::string_view record) {
  return AppendAll(std::vector<std::string>{std::string(record)});
}

Status TextFile::HoldAppends() {
  if (!file_.is_open()) return Remember(Status::Error(err::kNotOpen, "file not open"));
  if (appends_held_) return Status::Ok();
  Status s = file_.LockAppends();
  appends_held_ = s.ok();
  return Remember(s);
}

void TextFile::ReleaseAppends() {
  if (!appends_held_) return;
  file_.UnlockAppends();
  appends_held_ = false;
}

Status TextFile::TakeBackLastAppend() {
  if (!file_.is_open()) return Remember(Status::Error(err::kNotOpen, "file not open"));
  if (!before_last_append_ || !(appends_held_ || sole_writer_))
    return Remember(Status::Error(err::kLockViolation, "no append to take back"));
  const KnownEnd before = *before_last_append_;
  before_last_append_.reset();
  known_end_.reset();
  buf_.clear();
  buf_start_ = 0;
  if (ftruncate(file_.fd(), before.size) != 0) return Remember(HostError(shown_name_));
  if (before.ends_in_mark &&
      !WriteAllAt(file_.fd(), std::string(1, kCtrlZ), static_cast<off_t>(before.size - 1)))
    return Remember(HostError(shown_name_));
  return Remember(Status::Ok());
}

Status TextFile::AppendAll(const std::vector<std::string>& records) {
  if (!file_.is_open()) return Remember(Status::Error(err::kNotOpen, "file not open"));
  const int fd = file_.fd();
  // Another station's append between the look-up of the end and the write
  // would be written over.
  const bool lock = !sole_writer_ && !appends_held_;
  if (lock) {
    if (Status l = file_.LockAppends(); !l.ok()) return Remember(l);
  }
  struct Unlock {
    SharedFile* file;
    ~Unlock() {
      if (file != nullptr) file->UnlockAppends();
    }
  } unlock{lock ? &file_ : nullptr};
  // A last line without its line end gets one first, and a final Ctrl-Z stays
  // last, so that the new line is never joined to the old one nor hidden
  // behind the end-of-file mark. While no other open may write, the end
  // this file's last append left is still the end.
  off_t size = 0;
  char tail[2] = {0, 0};
  if (sole_writer_ && known_end_) {
    size = known_end_->size;
    tail[0] = known_end_->ends_in_mark ? '\n' : '\r';
    tail[1] = known_end_->ends_in_mark ? kCtrlZ : '\n';
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0) return Remember(HostError(shown_name_));
    size = st.st_size;
    const off_t tail_len = size >= 2 ? 2 : size;
    if (tail_len > 0 && pread(fd, tail + 2 - tail_len, static_cast<std::size_t>(tail_len),
                              size - tail_len) != tail_len) {
      return Remember(HostError(shown_name_));
    }
  }
  const bool ends_in_mark = size > 0 && tail[1] == kCtrlZ;
  const char last = ends_in_mark ? tail[0] : tail[1];
  const bool data_before = ends_in_mark ? size > 1 : size > 0;
  std::string line;
  if (data_before && last != '\n') line = last == '\r' ? "\n" : "\r\n";
  for (const std::string& record : records) {
    line += TrimRight(record);
    line += "\r\n";
  }
  if (ends_in_mark) line += kCtrlZ;
  const off_t at = ends_in_mark ? size - 1 : size;

  if (!WriteAllAt(fd, line, at)) {
    known_end_.reset();
    Status s = HostError(shown_name_);
    // Take back the part that got written, so the file stays as it was.
    if (ftruncate(fd, size) == 0 && ends_in_mark) (void)WriteAllAt(fd, std::string(1, kCtrlZ), at);
    return Remember(s);
  }
  known_end_ = KnownEnd{at + static_cast<off_t>(line.size()), ends_in_mark};
  before_last_append_ = KnownEnd{size, ends_in_mark};
  if (buf_start_ + static_cast<std::int64_t>(buf_.size()) > at) {
    buf_.clear();  // the buffered tail changed
    buf_start_ = 0;
  }
  return Remember(Status::Ok());
}

Status TextFile::LoadAt(std::int64_t offset) {
  // Reading resumes small after a jump (a capture scan repositions after
  // every match, often to read a few lines only) and grows as it goes on.
  buf_.resize(load_size_);
  load_size_ = std::min(load_size_ * 4, kReadAhead);
  buf_start_ = offset;
  ssize_t n;
  do {
    n = pread(file_.fd(), buf_.data(), buf_.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Status s = HostError(shown_name_);
    buf_.clear();
    return s;
  }
  buf_.resize(static_cast<std::size_t>(n));
  return Status::Ok();
}

// Makes `offset` lie in the buffer when there is data there; false at the end.
bool TextFile::Buffered(std::int64_t offset, Status* status) {
  const std::int64_t end = buf_start_ + static_cast<std::int64_t>(buf_.size());
  if (offset >= buf_start_ && offset < end) return true;
  *status = LoadAt(offset);
  return status->ok() && !buf_.empty();
}

Status TextFile::ReadView(std::string_view& line) {
  // Most lines lie whole in the buffer: the view points into it.
  const std::int64_t from = read_pos_ - buf_start_;
  if (from >= 0 && from < static_cast<std::int64_t>(buf_.size())) {
    const char* begin = buf_.data() + from;
    const void* nl = std::memchr(begin, '\n', buf_.size() - static_cast<std::size_t>(from));
    if (nl != nullptr && *begin != kCtrlZ) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
      read_pos_ += static_cast<std::int64_t>(length) + 1;
      line = LineWithoutEnd(std::string_view(begin, length), true);
      if (!last_.ok()) last_ = Status::Ok();
      return Status::Ok();
    }
  }
  return ReadViewAcrossLoads(line);
}

Status TextFile::ReadViewAcrossLoads(std::string_view& line) {
  line = {};
  if (!file_.is_open()) return Remember(Status::Error(err::kNotOpen, "file not open"));
  Status s;
  if (!Buffered(read_pos_, &s)) return Remember(s.ok() ? EndOfFile(shown_name_) : s);
  const char* begin = buf_.data() + static_cast<std::size_t>(read_pos_ - buf_start_);
  if (*begin == kCtrlZ) return Remember(EndOfFile(shown_name_));

  // A line not yet loaded, or across loads: its first `width_` characters
  // are gathered in the spill buffer, the rest is only skipped.
  spill_.clear();
  std::int64_t pos = read_pos_;
  std::size_t length = 0;  // of the whole line, without its LF
  char last = 0;
  bool ended = false;
  while (!ended) {
    if (!Buffered(pos, &s)) {
      if (!s.ok()) return Remember(s);
      break;  // a last line without line end
    }
    const std::size_t from = static_cast<std::size_t>(pos - buf_start_);
    const char* chunk_begin = buf_.data() + from;
    const std::size_t chunk_avail = buf_.size() - from;
    const void* nl = std::memchr(chunk_begin, '\n', chunk_avail);
    const std::size_t chunk =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk_begin) : chunk_avail;
    // One character past the width tells whether a CR ended the kept part.
    if (spill_.size() <= width_)
      spill_.append(chunk_begin, std::min(chunk, width_ + 1 - spill_.size()));
    if (chunk > 0) last = chunk_begin[chunk - 1];
    length += chunk;
    pos += static_cast<std::int64_t>(chunk);
    if (nl) {
      pos += 1;
      ended = true;
    }
  }
  read_pos_ = pos;
  // The spill holds the line's start; its end decides what is dropped.
  if (length > 0 && (last == '\r' || (!ended && last == kCtrlZ))) --length;
  line = std::string_view(spill_).substr(0, std::min(length, width_));
  return Remember(Status::Ok());
}

std::string_view TextFile::LineWithoutEnd(std::string_view line, bool ended) const {
  // A CR before the line end belongs to it; so does a Ctrl-Z that ends the
  // data of an unended last line (the DOS end-of-file mark).
  if (!line.empty() && (line.back() == '\r' || (!ended && line.back() == kCtrlZ)))
    line.remove_suffix(1);
  return line.substr(0, std::min(line.size(), width_));
}

Status TextFile::ReadNext(std::string& record) {
  std::string_view line;
  Status s = ReadView(line);
  record.assign(line);
  record.resize(width_, ' ');
  return s;
}

bool TextFile::AtEnd() {
  if (!file_.is_open()) return true;
  Status s;
  if (!Buffered(read_pos_, &s)) {
    if (!s.ok()) (void)Remember(s);  // kept as last(); the answer is the bool
    return true;
  }
  return buf_[static_cast<std::size_t>(read_pos_ - buf_start_)] == kCtrlZ;
}

Status TextFile::SetPosition(std::int64_t position) {
  if (!file_.is_open()) return Remember(Status::Error(err::kNotOpen, "file not open"));
  if (position < 0) return Remember(Status::Error(err::kIoError, "invalid line position"));
  read_pos_ = position;
  load_size_ = kFirstLoad;
  return Remember(Status::Ok());
}

Status CreateEmptyFile(const std::string& host_path, const std::string& shown_name, bool* created) {
  if (created != nullptr) *created = false;
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Status::Ok();
    if (errno == ENOENT) return Status::Error(err::kPathNotFound, "Path not found", shown_name);
    return Status::FromErrno(errno, shown_name);
  }
  ::close(fd);
  if (created != nullptr) *created = true;
  return Status::Ok();
}

Status DeleteFile(const std::string& host_path) {
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return HostError(host_path);
  if (S_ISDIR(st.st_mode)) return Status::Error(err::kAccessDenied, "is a directory", host_path);
  if (Status s = CheckWritable(host_path); !s.ok()) return s;
  if (unlink(host_path.c_str()) != 0) return HostError(host_path);
  return Status::Ok();
}

namespace {

Status CopyThroughTemp(const std::string& from, const std::string& to, Placing placing) {
  struct stat target;
  if (stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    return Status::Error(err::kAccessDenied, "is a directory", to);
  if (placing == Placing::kNoReplace) {
    // A dangling link counts as a name taken too.
    if (lstat(to.c_str(), &target) == 0) return Status::FromErrno(EEXIST, to);
  } else if (Status s = CheckWritable(to); !s.ok()) {
    return s;
  }

  SharedFile source;
  if (Status s = SharedFile::Open(from, ShareMode{Access::kRead, Deny::kWrite}, &source); !s.ok())
    return s;
  struct stat st;
  if (fstat(source.fd(), &st) != 0) return HostError(from);

  TempFile temp;
  if (Status s = TempFile::Create(SplitHostPath(to).dir, temp); !s.ok()) return s.WithFile(to);

  std::string buf(256 * 1024, '\0');
  for (;;) {
    const ssize_t n = read(source.fd(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return HostError(from);
    }
    if (n == 0) break;
    if (!WriteAll(temp.fd(), std::string_view(buf.data(), static_cast<std::size_t>(n))))
      return HostError(to);
  }
  // The copy keeps the file's permissions and date, as a DOS copy kept its date.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(temp.fd(), st.st_mode & 07777) != 0) return HostError(to);
  if (futimens(temp.fd(), times) != 0) return HostError(to);
  return temp.PlaceAs(to, placing);
}

}  // namespace

Status CopyFile(const std::string& from, const std::string& to) {
  return CopyThroughTemp(from, to, Placing::kReplace);
}

Status CopyFileNoReplace(const std::string& from, const std::string& to) {
  return CopyThroughTemp(from, to, Placing::kNoReplace);
}

}  // namespace dz
