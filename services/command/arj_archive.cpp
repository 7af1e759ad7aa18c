#include "services/command/arj_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

#include "services/command/atomic_file.h"
#include "services/command/helper_process.h"
#include "services/command/host_names.h"

namespace dz {

namespace {

constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::uint64_t kSelfExtractorScan = 256 * 1024;

std::uint32_t Crc32(const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Header {
  bool end = false;
  std::uint8_t first_size = 0;
  std::uint8_t file_type = 0;
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
  std::string name;
  std::uint64_t next = 0;  // offset after the header and its extended headers
};

bool ReadFully(int fd, std::uint64_t offset, unsigned char* buf, std::size_t n) {
  std::size_t have = 0;
  while (have < n) {
    ssize_t got = ::pread(fd, buf + have, n - have, static_cast<off_t>(offset + have));
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// The header at `offset`, checked against its CRC.
bool ReadHeader(int fd, std::uint64_t offset, Header& h) {
  unsigned char head[4];
  if (!ReadFully(fd, offset, head, 4) || head[0] != 0x60 || head[1] != 0xEA) return false;
  std::size_t size = Le16(head + 2);
  if (size == 0) {
    h.end = true;
    return true;
  }
  if (size > kMaxBasicHeader || size < 30) return false;
  std::vector<unsigned char> basic(size + 4);
  if (!ReadFully(fd, offset + 4, basic.data(), basic.size())) return false;
  if (Crc32(basic.data(), size) != Le32(basic.data() + size)) return false;
  h.first_size = basic[0];
  if (h.first_size < 30 || h.first_size > size) return false;
  h.file_type = basic[6];
  h.packed = Le32(basic.data() + 12);
  h.original = Le32(basic.data() + 16);
  const char* name = reinterpret_cast<const char*>(basic.data() + h.first_size);
  h.name.assign(name, strnlen(name, size - h.first_size));
  std::uint64_t at = offset + 4 + size + 4;
  while (true) {
    unsigned char ext[2];
    if (!ReadFully(fd, at, ext, 2)) return false;
    at += 2;
    std::uint16_t ext_size = Le16(ext);
    if (ext_size == 0) break;
    at += ext_size + 4u;
  }
  h.next = at;
  return true;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Names arj would take for a switch, a list file or a wildcard.
bool PassableToArj(std::string_view name) {
  return !name.empty() && name[0] != '-' && name[0] != '/' && name[0] != '!' &&
         name.find_first_of("*?") == std::string_view::npos;
}

}  // namespace

bool ReadArjMembers(const std::string& path, std::vector<ArjMember>& members) {
  members.clear();
  FdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return false;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  Header main;
  bool found = ReadHeader(f.fd, 0, main) && !main.end;
  if (!found) {
    // A self-extracting archive: the main header follows the program.
    std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(size, kSelfExtractorScan)));
    if (!ReadFully(f.fd, 0, buf.data(), buf.size())) return false;
    for (std::size_t i = 1; i + 1 < buf.size() && !found; ++i) {
      if (buf[i] == 0x60 && buf[i + 1] == 0xEA && ReadHeader(f.fd, i, main) && !main.end) {
        found = true;
      }
    }
  }
  if (!found || main.file_type != 2) return false;
  std::uint64_t at = main.next;
  while (true) {
    Header h;
    if (!ReadHeader(f.fd, at, h)) return false;
    if (h.end) return true;
    members.push_back(ArjMember{h.name, h.file_type, h.original});
    at = h.next + h.packed;
    if (at > size) return false;
  }
}

bool ExtractArjMembers(CommandIo& io, const std::string& path, MemberWishList& wishes) {
  std::vector<ArjMember> members;
  if (!ReadArjMembers(path, members)) return false;
  for (const auto& m : members) {
    int wish = wishes.Consider(m.name, m.regular() && PassableToArj(m.name));
    if (wish >= 0) wishes.Choose(wish, m.name, {});
  }
  std::string arj = FindOnPath("arj");
  for (auto& w : wishes.wishes()) {
    if (!w.chosen) continue;
    std::optional<std::string> bytes;
    if (!arj.empty()) {
      bytes = RunExtractionHelper(io, path, "ARCHIVE.ARJ", arj,
                                  {"arj", "e", "-y", "-p", "ARCHIVE.ARJ", w.stored_name},
                                  BaseName(w.stored_name));
    } else {
      io.Error("arj: program not found on PATH");
    }
    if (bytes) {
      w.bytes = std::move(*bytes);
    } else {
      w.chosen = false;
    }
  }
  return true;
}

Status AddToArj(CommandIo& io, const std::string& archive, const std::vector<FileToAdd>& files) {
  std::string arj = FindOnPath("arj");
  if (arj.empty()) return Status::Error(err::kFileNotFound, "arj: program not found on PATH");
  for (const auto& f : files) {
    if (!PassableToArj(f.stored_name) || f.stored_name.find_first_of("/\\") != std::string::npos) {
      return Status::Error(err::kBadName, "name not usable in an ARJ archive", f.stored_name);
    }
  }
  ScratchDir scratch;
  Status s = ScratchDir::Create(scratch);
  if (!s.ok()) return s;
  struct stat st;
  std::uint64_t budget = 1 << 20;
  bool exists = ::stat(archive.c_str(), &st) == 0;
  if (exists) {
    std::vector<ArjMember> members;
    if (!ReadArjMembers(archive, members)) {
      return Status::Error(err::kLayoutMismatch, "not an ARJ archive", archive);
    }
    budget += static_cast<std::uint64_t>(st.st_size);
    AtomicFile copy;
    if (!(s = copy.Open(scratch.Join("ARCHIVE.ARJ"))).ok() || !(s = copy.CopyFile(archive)).ok() ||
        !(s = copy.Commit()).ok()) {
      return s;
    }
  }
  std::vector<std::string> args = {"arj", "a", "-y", "ARCHIVE.ARJ"};
  for (const auto& f : files) {
    AtomicFile copy;
    if (!(s = copy.Open(scratch.Join(f.stored_name))).ok() ||
        !(s = copy.CopyFile(f.host_path)).ok() || !(s = copy.Commit()).ok()) {
      return s;
    }
    if (::stat(f.host_path.c_str(), &st) == 0) budget += static_cast<std::uint64_t>(st.st_size) * 2;
    args.push_back(f.stored_name);
  }
  SpawnRequest req;
  req.program = arj;
  req.args = args;
  req.working_dir = scratch.path();
  req.timeout_seconds = io.ctx().timeout_seconds;
  req.file_size_limit = budget;
  req.merge_stderr = true;
  SpawnResult r = Spawn(req, io.Sink());
  if (r.timed_out) {
    io.MarkTimedOut();
    return Status::Error(err::kIoError, "arj did not finish in time", archive);
  }
  std::vector<ArjMember> after;
  if (!r.ok() || !ReadArjMembers(scratch.Join("ARCHIVE.ARJ"), after)) {
    return Status::Error(err::kIoError, "arj could not add to the archive", archive);
  }
  AtomicFile out;
  if (!(s = out.Open(archive)).ok() || !(s = out.CopyFile(scratch.Join("ARCHIVE.ARJ"))).ok())
    return s;
  return out.Commit();
}

}  // namespace dz
