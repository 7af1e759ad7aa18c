// What the decoding of one upload may cost, and what it has cost so far: the
// bytes read from the archive, the bytes every decompression layer and member
// unpacks on the way (not only the member kept), how deep the layers go, how
// many members are stepped over, the memory of the decoders, and the wall
// time. Meeting any of them ends the reading of that upload; the caller names
// the limit met. Pure bookkeeping: touches nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dz {

enum class DecodeLimit {
  kNone,
  kTime,      // the wall time (TIMEOUT)
  kMemory,    // the decoders' memory
  kRead,      // bytes read from the archive
  kUnpacked,  // bytes unpacked by all layers and members together
  kNesting,   // compression layers inside one another
  kMembers,   // members stepped over
  kOverlap,   // members sharing the archive's bytes
};

using DecodeClock = std::chrono::steady_clock;

struct DecodeLimits {
  DecodeClock::time_point deadline = DecodeClock::time_point::max();
  int seconds = 60;  // what the deadline was set from, for the log
  std::uint64_t memory = std::uint64_t{40} << 20;
  std::uint64_t unpacked = std::uint64_t{256} << 20;
  std::uint64_t read = std::uint64_t{64} << 20;
  int nesting = 4;
  std::uint64_t members = 100000;

  // The limits for an archive of `size` bytes, to be read by `deadline`. A
  // large upload may read and unpack in proportion to its size.
  static DecodeLimits For(std::uint64_t size, DecodeClock::time_point deadline, int seconds);
};

// The limit's words in "ARCHIVE TOO COSTLY TO READ: NAME (...)".
std::string DescribeLimit(DecodeLimit limit, const DecodeLimits& limits);

class DecodeBudget {
 public:
  explicit DecodeBudget(const DecodeLimits& limits) : limits_(limits) {}

  const DecodeLimits& limits() const { return limits_; }
  // Each false once the limit is met (and from then on).
  bool Read(std::uint64_t n) { return Add(read_, n, limits_.read, DecodeLimit::kRead); }
  bool Unpacked(std::uint64_t n) {
    return Add(unpacked_, n, limits_.unpacked, DecodeLimit::kUnpacked);
  }
  bool Member() { return Add(members_, 1, limits_.members, DecodeLimit::kMembers); }
  bool InTime();
  // What decoders may still take, and what one has taken.
  std::uint64_t MemoryLeft() const {
    return memory_ < limits_.memory ? limits_.memory - memory_ : 0;
  }
  void UseMemory(std::uint64_t n) { memory_ += n; }
  void Meet(DecodeLimit limit) {
    if (met_ == DecodeLimit::kNone) met_ = limit;
  }
  DecodeLimit met() const { return met_; }

 private:
  bool Add(std::uint64_t& count, std::uint64_t n, std::uint64_t limit, DecodeLimit which) {
    if (met_ != DecodeLimit::kNone) return false;
    count += n;
    if (count > limit) Meet(which);
    return met_ == DecodeLimit::kNone;
  }

  DecodeLimits limits_;
  std::uint64_t read_ = 0;
  std::uint64_t unpacked_ = 0;
  std::uint64_t members_ = 0;
  std::uint64_t memory_ = 0;
  DecodeLimit met_ = DecodeLimit::kNone;
};

}  // namespace dz
