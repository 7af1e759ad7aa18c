// Whether the locks the program takes in a directory (its directory lock,
// the share modes and record holds of its files, SQLite's locks on the rule
// file) reach the other machines that share the directory. They do on local
// disks (no other machine sees them anyway), on NFS with its lock service and
// on SMB; they stay on this machine on FUSE file systems (sshfs and most
// others), on NFS mounted nolock or local_lock=posix/all, and on SMB mounted
// nobrl, so that two machines may both take the same lock. Told from the file
// system's type (statfs) and the mount's options (/proc/self/mountinfo).
// Touches nothing; reads only those two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// What one line of /proc/self/mountinfo says of a mount.
struct MountInfo {
  unsigned major = 0;  // the device of the mount's files (st_dev)
  unsigned minor = 0;
  std::string mount_point;  // escapes (\040) decoded
  std::string type;         // "nfs4", "fuse.sshfs", "ext4"
  std::string options;      // the mount's options, then the file system's
};

// The line taken apart; nullopt for a line that is not in the format.
std::optional<MountInfo> ParseMountInfoLine(std::string_view line);

// Why locks on a file system stay on this machine ("fuse.sshfs",
// "nfs, nolock", "cifs, nobrl"), or empty when they reach the others (or
// nothing says they do not). `fs_magic` is statfs's f_type; `mount` what
// mountinfo says of the mount, when it could be found.
std::string LocksStayLocalBecause(std::int64_t fs_magic, const std::optional<MountInfo>& mount);

// The same for the file system that holds `host_dir`; empty also when the
// directory cannot be looked at.
std::string LocksStayLocalBecause(const std::string& host_dir);

}  // namespace dz
