// The bytes of an archive, read by offset: over an open file (pread, so the
// file's own position never moves) or over bytes held in memory (for tests
// and fuzzers). Every read counts against a budget of bytes that the caller
// may set, so that a reader that meets it can tell that from damage. Reads
// only; the file is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "services/archive/decode_budget.h"

namespace dz {

enum class ReadOutcome {
  kOk,
  kPastEnd,          // the archive ends before the bytes asked for
  kError,            // the system could not read them
  kBudgetExhausted,  // the bytes would take the reads past their budget
};

class ByteSource {
 public:
  static constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

  virtual ~ByteSource() = default;
  std::uint64_t size() const { return size_; }

  // Exactly `n` bytes at `offset` into `buf`, or nothing usable.
  ReadOutcome ReadAt(std::uint64_t offset, void* buf, std::size_t n);
  bool Read(std::uint64_t offset, void* buf, std::size_t n) {
    return ReadAt(offset, buf, n) == ReadOutcome::kOk;
  }
  // `n` bytes at `offset` into `out` (resized to them); empty on failure.
  bool Read(std::uint64_t offset, std::size_t n, std::string& out);

  // At most `bytes` more may be read from now on (kNoBudget: no limit).
  void set_budget(std::uint64_t bytes) {
    budget_ = bytes;
    consumed_ = 0;
  }
  std::uint64_t consumed() const { return consumed_; }
  // A read was refused for the budget: what it did not read is not damage.
  bool budget_exhausted() const { return budget_exhausted_; }
  // The upload's decoding budget, which every read is counted against too
  // (its bytes read and its time); nullptr: none.
  void set_decode_budget(DecodeBudget* budget) { decode_budget_ = budget; }
  DecodeBudget* decode_budget() const { return decode_budget_; }

 protected:
  explicit ByteSource(std::uint64_t size) : size_(size) {}
  // Exactly `n` bytes within the source at `offset`; false on a read error.
  virtual bool ReadWithin(std::uint64_t offset, void* buf, std::size_t n) = 0;

 private:
  std::uint64_t size_;
  std::uint64_t budget_ = kNoBudget;
  std::uint64_t consumed_ = 0;
  bool budget_exhausted_ = false;
  DecodeBudget* decode_budget_ = nullptr;
};

// An open regular file of `size` bytes; the descriptor stays the caller's.
class FileByteSource : public ByteSource {
 public:
  FileByteSource(int fd, std::uint64_t size) : ByteSource(size), fd_(fd) {}

 private:
  bool ReadWithin(std::uint64_t offset, void* buf, std::size_t n) override;
  int fd_;
};

class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string bytes)
      : ByteSource(bytes.size()), bytes_(std::move(bytes)) {}

 private:
  bool ReadWithin(std::uint64_t offset, void* buf, std::size_t n) override;
  std::string bytes_;
};

}  // namespace dz
