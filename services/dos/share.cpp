// DOS sharing modes and record holds between cooperating processes. Every
// open publishes what it does and what it denies as shared OFD locks on four
// flag bytes far beyond any data; an opener takes the exclusive gate byte,
// publishes its own flags, then looks for the others' conflicting flags. The
// locks belong to the open file description, so two opens in one process
// conflict like two stations, and the kernel drops them when a process dies.
// Touches only the file it opens and the lock table of that file.
#include "services/dos/share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace dz {
namespace {

// 2^40: far beyond any data and clear of SQLite's locks around 1 GiB.
constexpr off_t kLockBase = off_t{1} << 40;
constexpr off_t kGate = kLockBase;
constexpr off_t kReads = kLockBase + 1;        // some open reads
constexpr off_t kWrites = kLockBase + 2;       // some open writes
constexpr off_t kDeniesRead = kLockBase + 3;   // some open denies read
constexpr off_t kDeniesWrite = kLockBase + 4;  // some open denies write
constexpr off_t kAppends = kLockBase + 5;      // an append in progress
constexpr off_t kRecords = kLockBase + 1024;   // one byte per record number

// An opener that cannot take the gate (a read-only file) publishes and checks
// without it; a clash with another opener in mid-step then shows as a
// conflict, so it looks again a few times before giving up.
constexpr int kUngatedTries = 5;
constexpr auto kUngatedPause = std::chrono::milliseconds(3);
// The gate is held for a few system calls; waiting half a second means its
// holder is stopped.
constexpr int kGateTries = 500;
constexpr auto kGatePause = std::chrono::milliseconds(1);

int Lock(int fd, int cmd, short type, off_t at) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  int r;
  do {
    r = fcntl(fd, cmd, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

// True when an open other than `fd`'s holds a lock on byte `at`.
bool OthersHold(int fd, off_t at, bool* failed) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    *failed = true;
    return false;
  }
  return fl.l_type != F_UNLCK;
}

bool Reads(Access a) { return a != Access::kWrite; }
bool Writes(Access a) { return a != Access::kRead; }
bool DeniesRead(Deny d) { return d == Deny::kRead || d == Deny::kReadWrite; }
bool DeniesWrite(Deny d) { return d == Deny::kWrite || d == Deny::kReadWrite; }

Status SharingError(const std::string& path) {
  return Status::Error(err::kSharing, "sharing violation: the file is in use by another program",
                       path);
}

Status HostError(const std::string& path) { return Status::FromErrno(errno, path); }

void Unpublish(int fd) {
  for (off_t at : {kReads, kWrites, kDeniesRead, kDeniesWrite}) Lock(fd, F_OFD_SETLK, F_UNLCK, at);
}

// Publishes `mode` on `fd` and checks it against every other open. Ok,
// kSharing (flags withdrawn) or a host error.
Status PublishAndCheck(int fd, ShareMode mode, const std::string& path) {
  const bool reads = Reads(mode.access);
  const bool writes = Writes(mode.access);
  const bool deny_read = DeniesRead(mode.deny);
  const bool deny_write = DeniesWrite(mode.deny);
  const std::pair<bool, off_t> mine[] = {
      {reads, kReads}, {writes, kWrites}, {deny_read, kDeniesRead}, {deny_write, kDeniesWrite}};
  for (const auto& [wanted, at] : mine) {
    if (wanted && Lock(fd, F_OFD_SETLK, F_RDLCK, at) != 0) {
      Status s = HostError(path);
      Unpublish(fd);
      return s;
    }
  }
  const std::pair<bool, off_t> theirs[] = {
      {reads, kDeniesRead}, {writes, kDeniesWrite}, {deny_read, kReads}, {deny_write, kWrites}};
  bool failed = false;
  bool conflict = false;
  for (const auto& [wanted, at] : theirs) {
    if (wanted && OthersHold(fd, at, &failed)) conflict = true;
  }
  if (failed) {
    Status s = HostError(path);
    Unpublish(fd);
    return s;
  }
  if (conflict) {
    Unpublish(fd);
    return SharingError(path);
  }
  return Status::Ok();
}

enum class Gate { kTaken, kBusy, kCannotLock };

// Waits for the gate on `fd`, for a bounded time: a station stopped while it
// held the gate must not hang the others.
Gate WaitForGate(int fd) {
  for (int tries = 0; tries < kGateTries; ++tries) {
    if (Lock(fd, F_OFD_SETLK, F_WRLCK, kGate) == 0) return Gate::kTaken;
    if (errno != EAGAIN && errno != EACCES) return Gate::kCannotLock;
    std::this_thread::sleep_for(kGatePause);
  }
  return Gate::kBusy;
}

// Takes the gate through `fd` when it can write-lock, else through a second
// read-write descriptor of the file; -1 in `*gate_fd` when neither works.
// Without the gate the check stays safe, only a clash may need a second look.
void TakeGate(int fd, const std::string& path, int* gate_fd, bool* own_gate_fd) {
  *gate_fd = -1;
  *own_gate_fd = false;
  const Gate g = WaitForGate(fd);
  if (g == Gate::kTaken) {
    *gate_fd = fd;
    return;
  }
  if (g == Gate::kBusy) return;
  int extra = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (extra < 0) return;
  if (WaitForGate(extra) != Gate::kTaken) {
    close(extra);
    return;
  }
  *gate_fd = extra;
  *own_gate_fd = true;
}

void ReleaseGate(int gate_fd, bool own_gate_fd) {
  if (gate_fd < 0) return;
  Lock(gate_fd, F_OFD_SETLK, F_UNLCK, kGate);
  if (own_gate_fd) close(gate_fd);
}

Status ApplyMode(int fd, ShareMode mode, const std::string& path) {
  int gate_fd;
  bool own_gate_fd;
  TakeGate(fd, path, &gate_fd, &own_gate_fd);
  Status s = PublishAndCheck(fd, mode, path);
  for (int tries = 1; gate_fd < 0 && s.code() == err::kSharing && tries < kUngatedTries; ++tries) {
    std::this_thread::sleep_for(kUngatedPause);
    s = PublishAndCheck(fd, mode, path);
  }
  ReleaseGate(gate_fd, own_gate_fd);
  return s;
}

// Opens `path` as a regular file (never blocking on a pipe, never taking a
// terminal) and clears the non-blocking flag again.
int OpenRegular(const std::string& path, int flags, Status* status) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    *status = HostError(path);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *status = HostError(path);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *status = Status::Error(err::kAccessDenied, "not a regular file", path);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *status = Status::Ok();
  return fd;
}

}  // namespace

ShareMode ShareMode::FromDosCode(int code) {
  ShareMode m;
  switch (code & 0x07) {
    case 0:
      m.access = Access::kRead;
      break;
    case 1:
      m.access = Access::kWrite;
      break;
    default:
      m.access = Access::kReadWrite;
      break;
  }
  switch ((code >> 4) & 0x07) {
    case 1:
      m.deny = Deny::kReadWrite;
      break;
    case 2:
      m.deny = Deny::kWrite;
      break;
    case 3:
      m.deny = Deny::kRead;
      break;
    default:
      m.deny = Deny::kNone;
      break;  // deny none, and the old compatibility mode
  }
  return m;
}

SharedFile::~SharedFile() { Close(); }

SharedFile::SharedFile(SharedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void SharedFile::Close() {
  if (fd_ >= 0) close(fd_);  // drops every OFD lock of this open
  fd_ = -1;
}

Status SharedFile::Open(const std::string& host_path, ShareMode mode, SharedFile* out) {
  out->Close();
  // Flags are shared locks, which need read access; a write-only open reads too.
  const int flags = mode.access == Access::kRead ? O_RDONLY : O_RDWR;
  Status s;
  int fd = OpenRegular(host_path, flags, &s);
  if (fd < 0) return s;
  s = ApplyMode(fd, mode, host_path);
  if (!s.ok()) {
    close(fd);
    return s;
  }
  out->fd_ = fd;
  out->path_ = host_path;
  return Status::Ok();
}

Status SharedFile::Create(const std::string& host_path, ShareMode mode, SharedFile* out) {
  out->Close();
  // Emptying a file writes to it, whatever access the caller asked for.
  if (mode.access == Access::kRead) mode.access = Access::kReadWrite;
  Status s;
  int fd = OpenRegular(host_path, O_RDWR | O_CREAT, &s);
  if (fd < 0) return s;
  s = ApplyMode(fd, mode, host_path);
  if (!s.ok()) {
    close(fd);
    return s;
  }
  if (ftruncate(fd, 0) != 0) {
    s = HostError(host_path);
    close(fd);
    return s;
  }
  out->fd_ = fd;
  out->path_ = host_path;
  return Status::Ok();
}

Status SharedFile::Hold(std::uint32_t record_number) {
  if (fd_ < 0) return Status::Error(err::kNotOpen, "file not open");
  if (Lock(fd_, F_OFD_SETLK, F_WRLCK, kRecords + static_cast<off_t>(record_number)) == 0)
    return Status::Ok();
  const int e = errno;
  if (e == EAGAIN || e == EACCES)
    return Status::Error(err::kRecordHeld, "the record is held by another station", path_);
  return Status::FromErrno(e, path_);
}

void SharedFile::Release(std::uint32_t record_number) {
  if (fd_ >= 0) Lock(fd_, F_OFD_SETLK, F_UNLCK, kRecords + static_cast<off_t>(record_number));
}

Status SharedFile::LockAppends() {
  if (fd_ < 0) return Status::Error(err::kNotOpen, "file not open");
  if (Lock(fd_, F_OFD_SETLKW, F_WRLCK, kAppends) == 0) return Status::Ok();
  return Status::FromErrno(errno, path_);
}

void SharedFile::UnlockAppends() {
  if (fd_ >= 0) Lock(fd_, F_OFD_SETLK, F_UNLCK, kAppends);
}

Status CheckWritable(const std::string& host_path) {
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Status::Ok();  // missing or unreadable: the operation itself will tell
  bool failed = false;
  const bool denied = OthersHold(fd, kDeniesWrite, &failed);
  close(fd);
  return denied ? SharingError(host_path) : Status::Ok();
}

}  // namespace dz
