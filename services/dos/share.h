// DOS sharing modes between cooperating processes, emulated with open-file-
// description locks on sentinel bytes far beyond any data (clear of SQLite's
// lock range at 1 GiB). Opens by the same process conflict like any other, and
// a process that dies releases everything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/text/status.h"

namespace dz {

enum class Access { kRead, kWrite, kReadWrite };
enum class Deny { kNone, kRead, kWrite, kReadWrite };

struct ShareMode {
  Access access = Access::kReadWrite;
  Deny deny = Deny::kNone;

  // DOS access codes: 0x22 read/write deny write, 0x42 read/write deny none,
  // 0x12 read/write deny read/write, 0x20 read deny write, 0x40 read deny none.
  static ShareMode FromDosCode(int code);
};

// A host file descriptor holding its sharing mode. Move-only; closing releases
// the mode and every record hold taken through it.
class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile();
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opens an existing regular file. Fails with kFileNotFound, kAccessDenied,
  // or kSharing when the mode conflicts with another open of the same file.
  // A read-only open takes the check's gate through a second, short-lived
  // read-write descriptor when the file allows one.
  static Status Open(const std::string& host_path, ShareMode mode, SharedFile* out);
  // Creates (or empties) the file and opens it, always with write access.
  // Fails with kSharing while another open denies write to an existing file.
  static Status Create(const std::string& host_path, ShareMode mode, SharedFile* out);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

  // Record holds: an exclusive lock on one sentinel byte per record number.
  // Fails with kRecordHeld when another open holds it.
  Status Hold(std::uint32_t record_number);
  void Release(std::uint32_t record_number);

  // The append lock: while one open holds it, no other open's append can
  // look up the file's end, so appends of several stations never write at
  // the same offset. Waits for another holder (holders keep it for a few
  // writes only). Needs write access.
  Status LockAppends();
  void UnlockAppends();

 private:
  int fd_ = -1;
  std::string path_;  // for messages
};

// kSharing when some open of `host_path` denies write to it (so it may not be
// truncated, deleted, renamed onto or copied onto); Ok when nothing denies it
// or the file does not exist. It opens and closes a descriptor of the file,
// which drops this process's traditional POSIX locks on it: never use it on a
// file that SQLite holds open.
Status CheckWritable(const std::string& host_path);

}  // namespace dz
