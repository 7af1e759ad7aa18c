// An upload's bytes as the archive format inside sees them: read from its
// byte source, with every compression layer around them (gzip, bzip2, xz,
// lzma) taken off in this process, each layer told by its first bytes.
// Every byte unpacked, every layer and the decoders' memory are counted
// against the upload's budget (the bytes read by the source); a stream whose
// budget is met fails its reads, and the budget says which limit it met.
// Reads its source only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "services/archive/byte_source.h"
#include "services/archive/decode_budget.h"

namespace dz {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `n` bytes; 0 at the end, -1 on failure (a met budget included).
  virtual std::int64_t Read(char* buf, std::size_t n) = 0;
};

struct UnpackedInput {
  std::unique_ptr<ByteStream> stream;  // what is inside the layers; null when none
  int layers = 0;
};

// The stream inside every layer of `source`; none when the source is no
// compressed stream (it is then read as it is). When the layers go deeper
// than the budget allows, the budget has met kNesting.
UnpackedInput UnpackLayers(ByteSource& source, DecodeBudget& budget);

}  // namespace dz
