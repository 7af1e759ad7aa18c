// The compression layers taken off in-process: any bytes as a gzip, bzip2,
// xz or lzma stream, perhaps nested, read to its end within a small budget.
// No more may come out than the budget lets unpack, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/archive/byte_source.h"
#include "services/archive/unpacked_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  DecodeLimits limits;
  limits.unpacked = std::uint64_t{4} << 20;
  limits.memory = std::uint64_t{16} << 20;
  DecodeBudget budget(limits);
  StringByteSource source(std::string(reinterpret_cast<const char*>(data), size));
  source.set_decode_budget(&budget);
  UnpackedInput in = UnpackLayers(source, budget);
  if (in.layers > limits.nesting) std::abort();
  if (!in.stream) return 0;
  char buf[65536];
  std::uint64_t out = 0;
  for (;;) {
    const std::int64_t n = in.stream->Read(buf, sizeof buf);
    if (n <= 0) break;
    out += static_cast<std::uint64_t>(n);
    if (out > limits.unpacked) std::abort();
  }
  return 0;
}
