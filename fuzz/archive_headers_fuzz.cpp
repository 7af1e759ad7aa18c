// The archive readers: any bytes as a ZIP, LZH or ARJ upload (the first
// byte chooses), read for their members as the interpreter does before it
// extracts or adds; ARJ members also through the in-process unpacker.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "services/archive/arj_archive.h"
#include "services/archive/libarchive_reader.h"
#include "services/archive/lzh_archive.h"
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
      // The headers, then each member through the unpacker, as extraction
      // and the check before a write read them.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      ArjLayout layout;
      (void)ReadArjLayout(fd, layout);
      for (const ArjMember& member : layout.members) {
        std::string bytes;
        if (member.regular() && !member.garbled() && !member.split())
          (void)ReadArjMember(fd, member, 1 << 20, bytes);
      }
      ::close(fd);
      (void)CheckArjForWriting(path);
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
