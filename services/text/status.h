// The outcome of a file, list or record operation: a DOS-style error code,
// the service's error text and the name of the file concerned. Nothing in the
// file services throws; every call hands one of these back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dz {

// Error codes that callers test by number (also shown to the operator).
namespace err {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNoMemory = 8;
inline constexpr int kEntryNotFound = 30;
inline constexpr int kSharing = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kNotOpen = 37;
inline constexpr int kDiskFull = 39;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kRecordHeld = 43;
inline constexpr int kKeyInvalid = 46;
inline constexpr int kLayoutMismatch = 47;
inline constexpr int kBadName = 49;
inline constexpr int kAlreadyOpen = 52;
inline constexpr int kBusy = 56;
inline constexpr int kFileExists = 80;
inline constexpr int kIoError = 90;
}  // namespace err

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(int code, std::string text, std::string file = {}) {
    return Status(code, std::move(text), std::move(file));
  }
  // Maps a host errno to the nearest DOS code, keeping the host's own text.
  static Status FromErrno(int host_errno, std::string file = {});

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& text() const { return text_; }
  const std::string& file() const { return file_; }

  Status WithFile(std::string file) const& {
    Status s = *this;
    s.file_ = std::move(file);
    return s;
  }

 private:
  Status(int code, std::string text, std::string file)
      : code_(code), text_(std::move(text)), file_(std::move(file)) {}

  int code_ = 0;
  std::string text_;
  std::string file_;
};

}  // namespace dz
