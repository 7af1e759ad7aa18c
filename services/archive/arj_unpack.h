// Unpacking the packed members of ARJ archives: methods 1 to 3 (a sliding
// window of up to 64 KiB with static Huffman codes sent before each block)
// and method 4 (the same window with fixed unary-prefixed lengths and
// distances). Works on bytes handed in and out; touches no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/text/status.h"

namespace dz {

// Where the packed bytes come from.
class PackedInput {
 public:
  virtual ~PackedInput() = default;
  // Up to `n` next bytes into `buf`: how many, 0 at the end, -1 on a read error.
  virtual long Read(unsigned char* buf, std::size_t n) = 0;
};

// Packed bytes held in memory.
class MemoryPackedInput : public PackedInput {
 public:
  MemoryPackedInput(const unsigned char* data, std::size_t size) : data_(data), left_(size) {}
  long Read(unsigned char* buf, std::size_t n) override;

 private:
  const unsigned char* data_;
  std::size_t left_;
};

// Unpacks a member of `method` (1 to 4) whose unpacked size is
// `original_size` into `out`, stopping after `limit` bytes. On failure (an
// unknown method, a code that means nothing, a distance before the start, a
// stream that ends early) `out` holds what was unpacked before it.
Status UnpackArj(int method, PackedInput& in, std::uint32_t original_size, std::size_t limit,
                 std::string& out);

}  // namespace dz
