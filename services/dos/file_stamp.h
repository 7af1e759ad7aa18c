// What one stat said of a file, in eight bytes: a digest of its device, inode,
// type, size and times, so that a later stat of the same name tells a file
// changed or replaced since from the one seen; and whether the file had no
// other name, so that a watch on its directory sees every write to it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace dz {

class FileStamp {
 public:
  // Unknown: equal to no stat's stamp.
  FileStamp() = default;
  static FileStamp Of(const struct stat& st) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const std::uint64_t v :
         {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_mode), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec),
          static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
          static_cast<std::uint64_t>(st.st_ctim.tv_sec),
          static_cast<std::uint64_t>(st.st_ctim.tv_nsec)})
      h = Mix(h ^ v);
    // Bit 1 set keeps every real stamp apart from the unknown one.
    return FileStamp((h & ~std::uint64_t{3}) | 2 | (st.st_nlink == 1 ? 1 : 0));
  }

  // The same stamp, for a file that another name could be taken for (a
  // case twin): only a stat tells it apart.
  FileStamp WithOtherNames() const { return FileStamp(bits_ & ~std::uint64_t{1}); }

  bool known() const { return bits_ != 0; }
  bool sole_name() const { return (bits_ & 1) != 0; }
  // True when both stats saw one file, unchanged: whether it had other
  // names aside (giving it one changed its times anyway).
  bool SameFileAs(const FileStamp& other) const {
    return known() && (bits_ | 1) == (other.bits_ | 1);
  }
  bool operator==(const FileStamp&) const = default;

 private:
  explicit FileStamp(std::uint64_t bits) : bits_(bits) {}
  // splitmix64's finaliser: every input bit reaches every output bit.
  static std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t bits_ = 0;
};

}  // namespace dz
