#include "services/files/lock_reach.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace dz {

namespace {

constexpr std::int64_t kNfsMagic = 0x6969;
constexpr std::int64_t kCifsMagic = 0xFF534D42;
constexpr std::int64_t kSmb2Magic = 0xFE534D42;
constexpr std::int64_t kFuseMagic = 0x65735546;

std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(by, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// mountinfo writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool HasOption(std::string_view options, std::string_view option) {
  for (std::string_view o : Split(options, ','))
    if (o == option) return true;
  return false;
}

std::string TypeOr(const std::optional<MountInfo>& mount, std::string_view fallback) {
  return mount && !mount->type.empty() ? mount->type : std::string(fallback);
}

}  // namespace

std::optional<MountInfo> ParseMountInfoLine(std::string_view line) {
  std::vector<std::string_view> fields = Split(line, ' ');
  // id, parent, major:minor, root, mount point, options, optional fields...,
  // "-", type, source, the file system's options.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (fields.size() < 7 || dash + 2 >= fields.size()) return std::nullopt;
  MountInfo m;
  std::string_view dev = fields[2];
  std::size_t colon = dev.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  char* end = nullptr;
  std::string major_text(dev.substr(0, colon)), minor_text(dev.substr(colon + 1));
  m.major = static_cast<unsigned>(std::strtoul(major_text.c_str(), &end, 10));
  if (end == major_text.c_str() || *end != '\0') return std::nullopt;
  m.minor = static_cast<unsigned>(std::strtoul(minor_text.c_str(), &end, 10));
  if (end == minor_text.c_str() || *end != '\0') return std::nullopt;
  m.mount_point = Unescape(fields[4]);
  m.type = Unescape(fields[dash + 1]);
  m.options = std::string(fields[5]);
  if (dash + 3 < fields.size()) m.options += "," + std::string(fields[dash + 3]);
  return m;
}

std::string LocksStayLocalBecause(std::int64_t fs_magic, const std::optional<MountInfo>& mount) {
  const std::string options = mount ? mount->options : std::string();
  switch (fs_magic) {
    case kFuseMagic: {
      // A FUSE file system of a local disk (ntfs-3g) has no other machine
      // to reach; the others keep their locks in this machine's kernel
      // unless they forward them, which few do and none can be told from here.
      const std::string type = TypeOr(mount, "fuse");
      return type == "fuseblk" ? std::string() : type;
    }
    case kNfsMagic: {
      const std::string type = TypeOr(mount, "nfs");
      if (HasOption(options, "nolock")) return type + ", nolock";
      // local_lock=flock leaves the byte-range locks the program takes to the server.
      for (const char* local : {"local_lock=all", "local_lock=posix"})
        if (HasOption(options, local)) return type + ", " + local;
      return {};
    }
    case kCifsMagic:
    case kSmb2Magic: {
      if (HasOption(options, "nobrl")) return TypeOr(mount, "cifs") + ", nobrl";
      return {};
    }
    default:
      return {};
  }
}

std::string LocksStayLocalBecause(const std::string& host_dir) {
  struct statfs fs {};
  struct stat st {};
  if (::statfs(host_dir.c_str(), &fs) != 0 || ::stat(host_dir.c_str(), &st) != 0) return {};
  const auto magic = static_cast<std::int64_t>(static_cast<std::uint32_t>(fs.f_type));
  if (magic != kFuseMagic && magic != kNfsMagic && magic != kCifsMagic && magic != kSmb2Magic)
    return {};
  // The mount of the directory's device; where several mounts show it (bind
  // mounts), the deepest one above the directory.
  char resolved[PATH_MAX];
  const std::string real = ::realpath(host_dir.c_str(), resolved) != nullptr ? resolved : host_dir;
  std::optional<MountInfo> found;
  bool found_above = false;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::optional<MountInfo> m = ParseMountInfoLine(line);
    if (!m || m->major != ::major(st.st_dev) || m->minor != ::minor(st.st_dev)) continue;
    const std::string& point = m->mount_point;
    const bool above =
        real == point || point == "/" || (real.starts_with(point) && real[point.size()] == '/');
    if (found && (found_above && !above)) continue;
    if (found && above == found_above && point.size() < found->mount_point.size()) continue;
    found = std::move(m);
    found_above = above;
  }
  return LocksStayLocalBecause(magic, found);
}

}  // namespace dz
