// The program's one owner of an open file descriptor, and its one loop that
// writes a whole buffer. Touches only the descriptors it is handed.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace dz {

// Closes the descriptor it holds when it goes; -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Holds `fd` instead, closing what it held.
  void Reset(int fd = -1);
  void Close() { Reset(); }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Writes all of `bytes` at `offset`, or at the descriptor's position when
// `offset` is negative; false with errno set on failure (ENOSPC when the
// system wrote nothing).
bool WriteAllAt(int fd, std::string_view bytes, off_t offset);
inline bool WriteAll(int fd, std::string_view bytes) { return WriteAllAt(fd, bytes, -1); }

}  // namespace dz
