// The in-process ZIP reader: any bytes as a ZIP upload, read for the members
// extraction asks for, with a small cap so that cut members are reached too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "services/archive/zip_reader.h"
#include "services/command/member_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string path = fuzz::WriteInput("UPLOAD.ZIP", data, size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    constexpr std::size_t kCap = 4096;
    MemberWishList wishes({"FILE_ID.DIZ", "README", "DESC.SDI"});
    if (ScanZipInProcess(fd, st.st_size, wishes, kCap)) {
      for (const auto& w : wishes.wishes()) {
        if (w.bytes.size() > kCap) std::abort();
      }
    }
  }
  ::close(fd);
  return 0;
}
