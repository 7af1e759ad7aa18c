// The archive header readers: any bytes as a ZIP, LZH or ARJ upload (the
// first byte chooses), read for their members as the interpreter does
// before it extracts or adds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "services/command/archive_reader.h"
#include "services/command/arj_archive.h"
#include "services/command/lzh_archive.h"
#include "services/command/member_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  if (size < 1) return 0;
  const int kind = data[0] % 4;
  const std::string path = fuzz::WriteInput("UPLOAD", data + 1, size - 1);
  switch (kind) {
    case 0: {
      std::vector<LzhMember> members;
      (void)ReadLzhMembers(path, members);
      break;
    }
    case 1: {
      std::vector<ArjMember> members;
      (void)ReadArjMembers(path, members);
      break;
    }
    default: {
      MemberWishList wishes({"FILE_ID.DIZ", "README"});
      (void)ScanWithLibarchive(kind == 2 ? ArchiveFormat::kZip : ArchiveFormat::kLzh, path, wishes,
                               1 << 20);
      break;
    }
  }
  return 0;
}
