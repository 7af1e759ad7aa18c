// The in-process ZIP reader: any bytes as a ZIP upload, read from memory for
// the members extraction asks for, with a small cap so that cut members are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/archive/byte_source.h"
#include "services/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  constexpr std::size_t kCap = 4096;
  StringByteSource source(std::string(reinterpret_cast<const char*>(data), size));
  MemberWishList wishes({"FILE_ID.DIZ", "README", "DESC.SDI"});
  if (ScanZipInProcess(source, wishes, kCap)) {
    for (const auto& w : wishes.wishes()) {
      if (w.bytes.size() > kCap) std::abort();
    }
  }
  return 0;
}
