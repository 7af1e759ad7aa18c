// The archive readers: any bytes as a ZIP, LZH or ARJ upload (the first
// byte chooses), read from memory for their members as the interpreter does
// before it extracts; ARJ members also through the in-process unpacker, and
// the checks before a write on the bytes as a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "services/archive/archive_check.h"
#include "services/archive/arj_archive.h"
#include "services/archive/byte_source.h"
#include "services/archive/lzh_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  if (size < 1) return 0;
  const int kind = data[0] % 4;
  StringByteSource source(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  switch (kind) {
    case 0: {
      std::vector<LzhMember> members;
      (void)ReadLzhMembers(source, members);
      break;
    }
    case 1: {
      // The headers, then each member through the unpacker, as extraction
      // and the check before a write read them.
      ArjLayout layout;
      (void)ReadArjLayout(source, layout);
      for (const ArjMember& member : layout.members) {
        std::string bytes;
        if (member.regular() && !member.garbled() && !member.split())
          (void)ReadArjMember(source, member, 1 << 20, bytes);
      }
      const std::string path = fuzz::WriteInput("UPLOAD", data + 1, size - 1);
      (void)CheckArchiveForWriting(ArchiveType::kArj, path);
      break;
    }
    default: {
      // Every reader of the format, as extraction runs them (LZH with its
      // own headers past where libarchive stops).
      MemberWishList wishes({"FILE_ID.DIZ", "README"});
      (void)FormatFor(kind == 2 ? ArchiveType::kZip : ArchiveType::kLzh)
          ->Scan(source, wishes, 1 << 20);
      break;
    }
  }
  return 0;
}
