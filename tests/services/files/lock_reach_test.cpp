// Whether locks reach other machines, told from a file system's type and its
// mount's options: the mountinfo lines and statfs types of the mounts a
// board shares its directories on, and a real directory of this machine.
#include "services/files/lock_reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

constexpr std::int64_t kExt4 = 0xEF53;
constexpr std::int64_t kNfs = 0x6969;
constexpr std::int64_t kCifs = 0xFF534D42;
constexpr std::int64_t kSmb2 = 0xFE534D42;
constexpr std::int64_t kFuse = 0x65735546;

TEST(LockReach, IsToldFromTheFileSystemTypeAndTheMountOptions) {
  const struct {
    const char* what;
    std::int64_t magic;
    const char* line;
    const char* because;  // empty: the locks reach the other machines
  } cases[] = {
      {"sshfs", kFuse,
       "61 25 0:52 / /mnt/share rw,nosuid,nodev,relatime shared:33 - fuse.sshfs bbs@host:/srv "
       "rw,user_id=0,group_id=0",
       "fuse.sshfs"},
      {"another FUSE file system", kFuse,
       "50 32 0:44 / /srv/up rw,nosuid,nodev,relatime - fuse /data/up "
       "rw,user_id=0,group_id=0,default_permissions,allow_other",
       "fuse"},
      {"FUSE on a local disk", kFuse,
       "80 25 8:17 / /media/disk rw,relatime - fuseblk /dev/sdb1 "
       "rw,user_id=0,group_id=0,allow_other,blksize=4096",
       ""},
      {"NFSv3 mounted nolock", kNfs,
       "70 25 0:60 / /srv/bbs rw,relatime shared:40 - nfs server:/export "
       "rw,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,nolock,proto=tcp,timeo=600,"
       "retrans=2,sec=sys,mountaddr=10.0.0.1,mountvers=3,mountport=20048,mountproto=udp,"
       "local_lock=all,addr=10.0.0.1",
       "nfs, nolock"},
      {"NFSv3 with its lock service", kNfs,
       "70 25 0:60 / /srv/bbs rw,relatime - nfs server:/export "
       "rw,vers=3,hard,proto=tcp,sec=sys,mountvers=3,local_lock=none,addr=10.0.0.1",
       ""},
      {"NFSv4 with local_lock=posix", kNfs,
       "71 25 0:61 / /srv/bbs rw,relatime - nfs4 server:/ "
       "rw,vers=4.2,hard,proto=tcp,sec=sys,clientaddr=10.0.0.3,local_lock=posix,addr=10.0.0.1",
       "nfs4, local_lock=posix"},
      {"NFSv4 with local_lock=all", kNfs,
       "71 25 0:61 / /srv/bbs rw - nfs4 server:/ rw,vers=4.1,local_lock=all,addr=10.0.0.1",
       "nfs4, local_lock=all"},
      {"NFSv4 keeping only flock locks here", kNfs,
       "71 25 0:61 / /srv/bbs rw - nfs4 server:/ rw,vers=4.2,local_lock=flock,addr=10.0.0.1", ""},
      {"NFSv4", kNfs,
       "71 25 0:61 / /srv/bbs rw,relatime - nfs4 server:/ "
       "rw,vers=4.2,hard,proto=tcp,sec=sys,local_lock=none,addr=10.0.0.1",
       ""},
      {"SMB mounted nobrl", kCifs,
       "90 25 0:70 / /srv/bbs rw,relatime - cifs //server/bbs "
       "rw,vers=3.1.1,cache=strict,username=bbs,uid=0,noforceuid,gid=0,noforcegid,addr=10.0.0.2,"
       "soft,nounix,serverino,mapposix,nobrl,rsize=4194304,wsize=4194304",
       "cifs, nobrl"},
      {"SMB3 mounted nobrl", kSmb2,
       "91 25 0:71 / /srv/bbs rw - smb3 //server/bbs rw,vers=3.0,nobrl,addr=10.0.0.2",
       "smb3, nobrl"},
      {"SMB", kCifs,
       "90 25 0:70 / /srv/bbs rw,relatime - cifs //server/bbs "
       "rw,vers=3.1.1,cache=strict,soft,nounix,serverino,mapposix,rsize=4194304",
       ""},
      {"a local disk", kExt4,
       "29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro", ""},
      // The type is statfs's: a local file system whose options happen to
      // read like a network one's is still local.
      {"a local disk with an odd option", kExt4,
       "29 1 8:1 / /srv rw,relatime - ext4 /dev/sda1 rw,nolock", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<MountInfo> mount = ParseMountInfoLine(c.line);
    ASSERT_TRUE(mount.has_value()) << c.line;
    EXPECT_EQ(LocksStayLocalBecause(c.magic, mount), c.because);
  }
}

TEST(LockReach, AMountNotFoundInMountInfoIsJudgedByItsTypeAlone) {
  EXPECT_EQ(LocksStayLocalBecause(kFuse, std::nullopt), "fuse");
  EXPECT_EQ(LocksStayLocalBecause(kNfs, std::nullopt), "");
  EXPECT_EQ(LocksStayLocalBecause(kCifs, std::nullopt), "");
  EXPECT_EQ(LocksStayLocalBecause(kExt4, std::nullopt), "");
}

TEST(LockReach, MountInfoLinesAreTakenApart) {
  std::optional<MountInfo> m = ParseMountInfoLine(
      "36 35 98:3 /mnt1 /mnt/up\\040loads rw,noatime master:1 shared:7 - fuse.sshfs "
      "bbs@host:/srv rw,user_id=0");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->major, 98u);
  EXPECT_EQ(m->minor, 3u);
  EXPECT_EQ(m->mount_point, "/mnt/up loads");
  EXPECT_EQ(m->type, "fuse.sshfs");
  EXPECT_EQ(m->options, "rw,noatime,rw,user_id=0");
  for (const char* broken :
       {"", "36 35 98:3 /mnt1 /mnt rw", "36 35 98-3 / /mnt rw - ext4 /dev/x rw",
        "36 35 98:3 / /mnt rw shared:1 ext4 /dev/x rw"}) {
    EXPECT_FALSE(ParseMountInfoLine(broken).has_value()) << broken;
  }
}

TEST(LockReach, AnOrdinaryDirectoryOfThisMachineHasLocksThatReach) {
  testing::TempDir dir;
  EXPECT_EQ(LocksStayLocalBecause(dir.str()), "");
  EXPECT_EQ(LocksStayLocalBecause((dir / "missing").string()), "");
}

}  // namespace
}  // namespace dz
