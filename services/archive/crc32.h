// The CRC-32 of ZIP and ARJ (and of the test fixtures that build them):
// zlib's. Pure function on bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace dz {

// The CRC-32 of `bytes`, continuing `crc` (that of the bytes before them).
inline std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace dz
