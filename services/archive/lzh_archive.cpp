#include "services/archive/lzh_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "services/archive/libarchive_reader.h"
#include "services/archive/little_endian.h"
#include "services/files/atomic_file.h"
#include "services/files/file_descriptor.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

std::uint16_t Crc16(std::uint16_t crc, std::string_view bytes) {
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Extended headers from `at` (the first one's size given): file and
// directory names.
bool ReadExtended(ByteSource& src, std::uint64_t at, std::uint32_t size, std::uint64_t limit,
                  bool size_is_long, std::string& name, std::string& dir, std::uint64_t& total) {
  total = 0;
  while (size != 0) {
    if (size < 3 || at + size > limit || total > (1u << 20)) return false;
    std::vector<unsigned char> ext(size);
    if (!src.Read(at, ext.data(), size)) return false;
    std::size_t next_len = size_is_long ? 4 : 2;
    std::size_t data_len = size - 1 - next_len;
    std::string data(reinterpret_cast<const char*>(ext.data() + 1), data_len);
    if (ext[0] == 0x01) name = data;
    if (ext[0] == 0x02) {
      for (char& c : data) {
        if (static_cast<unsigned char>(c) == 0xFF) c = '/';
      }
      while (!data.empty() && data.back() == '/') data.pop_back();
      dir = data;
    }
    total += size;
    at += size;
    size = size_is_long ? Le32(ext.data() + size - 4) : Le16(ext.data() + size - 2);
  }
  return true;
}

}  // namespace

bool ReadLzhMembers(const std::string& path, std::vector<LzhMember>& members) {
  members.clear();
  const UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!f.ok() || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FileByteSource src(f.get(), static_cast<std::uint64_t>(st.st_size));
  return ReadLzhMembers(src, members);
}

bool ReadLzhMembers(ByteSource& src, std::vector<LzhMember>& members) {
  members.clear();
  const std::uint64_t size = src.size();
  std::uint64_t at = 0;
  while (true) {
    unsigned char first = 0;
    if (at == size || (src.Read(at, &first, 1) && first == 0)) return true;  // the end mark
    unsigned char h[26];
    if (at + sizeof h > size || !src.Read(at, h, sizeof h)) return false;
    if (h[2] != '-' || h[3] != 'l' || h[6] != '-') return false;
    LzhMember m;
    m.offset = at;
    m.method.assign(reinterpret_cast<const char*>(h + 2), 5);
    std::uint32_t packed = Le32(h + 7);
    m.size = Le32(h + 11);
    std::string name, dir;
    std::uint64_t ext_total = 0;
    switch (h[20]) {
      case 0:
      case 1: {
        std::size_t header = h[0] + 2u;
        std::size_t name_len = h[21];
        if (header < 22 + name_len + 2 || at + header > size) return false;
        std::vector<unsigned char> base(header);
        if (!src.Read(at, base.data(), header)) return false;
        name.assign(reinterpret_cast<const char*>(base.data() + 22), name_len);
        m.crc = Le16(base.data() + 22 + name_len);
        if (h[20] == 1) {
          if (header < 22 + name_len + 5) return false;
          std::uint16_t next = Le16(base.data() + header - 2);
          if (!ReadExtended(src, at + header, next, size, false, name, dir, ext_total))
            return false;
          // Level 1 counts the extended headers in the packed size.
        }
        m.length = header + static_cast<std::uint64_t>(packed);
        m.data_offset = at + header + ext_total;
        m.packed_size = packed - std::min<std::uint64_t>(packed, ext_total);
        break;
      }
      case 2: {
        std::uint16_t header = Le16(h);
        if (header < 26 || at + header > size) return false;
        if (!ReadExtended(src, at + 26, Le16(h + 24), at + header, false, name, dir, ext_total))
          return false;
        m.length = header + static_cast<std::uint64_t>(packed);
        m.data_offset = at + header;
        m.packed_size = packed;
        m.crc = Le16(h + 21);
        break;
      }
      default:
        return false;
    }
    // Amiga archivers keep a file note after the name, behind a NUL.
    name.resize(std::min(name.size(), name.find('\0')));
    for (char& c : name) {
      if (c == '\\' || static_cast<unsigned char>(c) == 0xFF) c = '/';
    }
    m.name = dir.empty() ? name : dir + "/" + name;
    if (at + m.length > size) return false;
    at += m.length;
    members.push_back(std::move(m));
  }
}

namespace {

// The level-0 header of a stored member.
std::string StoredHeader(std::string_view name, std::uint32_t size, std::uint16_t crc,
                         std::int64_t mtime) {
  return LzhLevel0Header("-lh0-", name, size, size, crc, DosTimeStamp(mtime));
}

struct Prepared {
  const FileToAdd* file;
  std::string header;
  std::uint64_t size;
};

}  // namespace

std::string LzhLevel0Header(std::string_view method, std::string_view name,
                            std::uint32_t packed_size, std::uint32_t size, std::uint16_t crc,
                            std::uint32_t dos_time) {
  std::string body(method);  // from the method on, as the checksum covers it
  Put32(body, packed_size);
  Put32(body, size);
  Put32(body, dos_time);
  body.push_back(0x20);  // archive attribute
  body.push_back(0);     // header level 0
  body.push_back(static_cast<char>(name.size()));
  body += name;
  Put16(body, crc);
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  std::string header;
  header.push_back(static_cast<char>(body.size()));
  header.push_back(static_cast<char>(sum & 0xFF));
  return header + body;
}

std::uint16_t LzhCrc16(std::string_view bytes) { return Crc16(0, bytes); }

std::string StoredLzhMember(std::string_view name, std::string_view bytes, std::int64_t mtime) {
  return StoredHeader(name, static_cast<std::uint32_t>(bytes.size()), Crc16(0, bytes), mtime) +
         std::string(bytes);
}

Status AddToLzh(const std::string& archive, const std::vector<FileToAdd>& files) {
  std::vector<LzhMember> members;
  struct stat st;
  bool exists = ::stat(archive.c_str(), &st) == 0;
  if (exists && !ReadLzhMembers(archive, members)) {
    return Status::Error(err::kLayoutMismatch, "damaged LZH archive", archive);
  }
  // Headers first (they hold the CRC of the data); the data is streamed.
  std::vector<Prepared> added;
  for (const auto& f : files) {
    if (f.stored_name.empty() || f.stored_name.size() > 200) {
      return Status::Error(err::kBadName, "name not usable in an LZH archive", f.stored_name);
    }
    const UniqueFd in(::open(f.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat fs;
    if (!in.ok() || ::fstat(in.get(), &fs) != 0) return Status::FromErrno(errno, f.host_path);
    if (!S_ISREG(fs.st_mode)) return Status::Error(err::kFileNotFound, "not a file", f.host_path);
    if (static_cast<std::uint64_t>(fs.st_size) > 0xFFFFFFFFu) {
      return Status::Error(err::kIoError, "file too large for a stored member", f.host_path);
    }
    std::uint16_t crc = 0;
    std::uint64_t total = 0;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(in.get(), buf, sizeof buf)) > 0) {
      crc = Crc16(crc, std::string_view(buf, static_cast<std::size_t>(n)));
      total += static_cast<std::uint64_t>(n);
    }
    if (n < 0 || total != static_cast<std::uint64_t>(fs.st_size)) {
      return Status::Error(err::kIoError, "file changed while read", f.host_path);
    }
    added.push_back(Prepared{
        &f, StoredHeader(f.stored_name, static_cast<std::uint32_t>(total), crc, fs.st_mtime),
        total});
  }
  AtomicFile out;
  Status s = out.Open(archive);
  if (!s.ok()) return s;
  if (exists) {
    const UniqueFd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return Status::FromErrno(errno, archive);
    for (const auto& m : members) {
      bool replaced = false;
      for (const auto& f : files) replaced = replaced || EqualIgnoringCase(m.name, f.stored_name);
      if (replaced) continue;
      if (!(s = out.CopyFrom(in.get(), m.offset, m.length)).ok()) return s;
    }
  }
  for (const auto& a : added) {
    if (!(s = out.Write(a.header)).ok()) return s;
    // Exactly the bytes the header describes.
    const UniqueFd in(::open(a.file->host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return Status::FromErrno(errno, a.file->host_path);
    if (!(s = out.CopyFrom(in.get(), 0, a.size)).ok()) return s;
  }
  if (!(s = out.Write(std::string_view("\0", 1))).ok()) return s;
  return out.Commit();
}

namespace {

// What libarchive left unread after it stopped part-way: the members this
// reader's own headers find from there, stored ones read here, packed ones
// left to the helper.
void ScanPastLibarchive(ByteSource& source, MemberWishList& wishes, std::size_t cap,
                        MemberScan& scan) {
  std::vector<LzhMember> members;
  (void)ReadLzhMembers(source, members);  // what came before damage still serves
  for (const LzhMember& m : members) {
    const int wish = wishes.Consider(m.name, m.method != "-lhd-");
    if (wish < 0) continue;
    scan.readable = true;
    if (m.method != "-lh0-" && m.method != "-lz4-") {
      bool listed = false;
      for (const auto& [w, name] : scan.undecodable) listed = listed || name == m.name;
      if (!listed) scan.undecodable.emplace_back(wish, m.name);
      continue;
    }
    const bool whole = m.size <= cap;
    std::string bytes;
    if (m.packed_size != m.size ||
        !source.Read(m.data_offset, std::min<std::size_t>(cap, m.size), bytes) ||
        (whole && Crc16(0, bytes) != m.crc))
      continue;
    wishes.Choose(wish, m.name, std::move(bytes));
  }
}

class Lzh final : public ArchiveFormat {
 public:
  MemberScan Scan(ByteSource& source, MemberWishList& wishes, std::size_t cap) const override {
    MemberScan scan = ScanWithLibarchive(ArchiveType::kLzh, source, wishes, cap);
    // A reader that fails part-way must not hide the members after the failure.
    if (!scan.error.empty() && !wishes.Complete()) ScanPastLibarchive(source, wishes, cap, scan);
    return scan;
  }
  bool writable() const override { return true; }
  Status CheckHeaders(const std::string& path) const override {
    std::vector<LzhMember> members;
    if (!ReadLzhMembers(path, members))
      return Status::Error(err::kLayoutMismatch, "damaged LZH archive", path);
    return Status::Ok();
  }
  Status Add(const std::string& archive, const std::vector<FileToAdd>& files) const override {
    return AddToLzh(archive, files);
  }
};

}  // namespace

const ArchiveFormat& LzhFormat() {
  static const Lzh format;
  return format;
}

}  // namespace dz
