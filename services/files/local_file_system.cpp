#include "services/files/local_file_system.h"

#include <linux/magic.h>

namespace dz {

bool IsLocalFileSystem(long fs_magic) {
  switch (static_cast<unsigned long>(fs_magic)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case 0x3153464aUL:  // jfs
    case 0x2fc12fc1UL:  // zfs
    case 0x2011bab0UL:  // exfat
    case 0xca451a4eUL:  // bcachefs
      return true;
    default:
      return false;
  }
}

}  // namespace dz
