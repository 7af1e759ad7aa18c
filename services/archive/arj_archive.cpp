#include "services/archive/arj_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "services/archive/arj_unpack.h"
#include "services/archive/crc32.h"
#include "services/archive/little_endian.h"
#include "services/dos/dos_path.h"
#include "services/files/atomic_file.h"
#include "services/files/file_descriptor.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr unsigned char kId0 = 0x60, kId1 = 0xEA;
constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kMinFirstHeader = 30;
constexpr std::uint64_t kSelfExtractorScan = 256 * 1024;
constexpr std::uint8_t kMainHeaderType = 2;
// Main-header flags of archives whose rewriting would lose or falsify
// something: more volumes follow, protection data, an authenticity envelope.
constexpr std::uint8_t kMainVolume = 0x04, kMainProtected = 0x08, kMainSecured = 0x40;

// A CRC-32 taken over bytes as they come.
class Crc32Sum {
 public:
  void Add(const unsigned char* p, std::size_t n) {
    c_ = Crc32(std::string_view(reinterpret_cast<const char*>(p), n), c_);
  }
  std::uint32_t value() const { return c_; }

 private:
  std::uint32_t c_ = 0;
};

std::uint32_t CrcOf(const unsigned char* p, std::size_t n) {
  return Crc32(std::string_view(reinterpret_cast<const char*>(p), n));
}

Status Damaged(std::string text) { return Status::Error(err::kLayoutMismatch, std::move(text)); }

// One header block: the basic header (checked against its CRC) and the
// extended headers after it (each checked against its own).
struct Header {
  bool end = false;  // the end mark
  std::vector<unsigned char> basic;
  std::string name;
  std::uint64_t next = 0;  // offset after the header block
  std::uint8_t at(std::size_t i) const { return basic[i]; }
  std::uint32_t word32(std::size_t i) const { return Le32(basic.data() + i); }
};

// The archive's headers, read a block at a time: a whole archive of small
// members costs one read, however many headers it holds. A block that
// cannot be read whole (a read error past what is needed, the budget) gives
// way to reading just the bytes asked for.
class HeaderBytes {
 public:
  explicit HeaderBytes(ByteSource& src) : src_(src) {}
  std::uint64_t size() const { return src_.size(); }
  bool Read(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset >= start_ && offset - start_ <= block_.size() &&
        n <= block_.size() - (offset - start_)) {
      std::memcpy(buf, block_.data() + (offset - start_), n);
      return true;
    }
    const std::size_t want =
        offset < src_.size()
            ? static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, src_.size() - offset))
            : 0;
    if (n <= want && src_.Read(offset, want, block_)) {
      start_ = offset;
      std::memcpy(buf, block_.data(), n);
      return true;
    }
    block_.clear();
    return src_.Read(offset, buf, n);
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  ByteSource& src_;
  std::uint64_t start_ = 0;
  std::string block_;
};

Status ReadHeader(HeaderBytes& src, std::uint64_t offset, Header& h) {
  const std::uint64_t file_size = src.size();
  unsigned char head[4];
  if (offset + 4 > file_size || !src.Read(offset, head, 4)) return Damaged("archive cut short");
  if (head[0] != kId0 || head[1] != kId1) return Damaged("no header where one belongs");
  const std::size_t size = Le16(head + 2);
  if (size == 0) {
    h.end = true;
    h.next = offset + 4;
    return Status::Ok();
  }
  if (size > kMaxBasicHeader || size < kMinFirstHeader) return Damaged("bad header size");
  if (offset + 4 + size + 4 > file_size) return Damaged("archive cut short");
  h.basic.resize(size + 4);
  if (!src.Read(offset + 4, h.basic.data(), h.basic.size())) return Damaged("read error");
  if (CrcOf(h.basic.data(), size) != Le32(h.basic.data() + size))
    return Damaged("header CRC error");
  h.basic.resize(size);
  const std::size_t first = h.basic[0];
  if (first < kMinFirstHeader || first >= size) return Damaged("bad header size");
  const char* name = reinterpret_cast<const char*>(h.basic.data() + first);
  h.name.assign(name, strnlen(name, size - first));
  std::uint64_t at = offset + 4 + size + 4;
  for (;;) {
    unsigned char ext[2];
    if (at + 2 > file_size || !src.Read(at, ext, 2)) return Damaged("archive cut short");
    at += 2;
    const std::size_t ext_size = Le16(ext);
    if (ext_size == 0) break;
    if (at + ext_size + 4 > file_size) return Damaged("archive cut short");
    std::vector<unsigned char> data(ext_size + 4);
    if (!src.Read(at, data.data(), data.size())) return Damaged("read error");
    if (CrcOf(data.data(), ext_size) != Le32(data.data() + ext_size))
      return Damaged("extended header CRC error");
    at += ext_size + 4;
  }
  h.next = at;
  return Status::Ok();
}

// Finds the main header: at the start, or after a self-extractor.
Status FindMainHeader(ByteSource& src, HeaderBytes& headers, ArjLayout& layout, Header& main) {
  const std::uint64_t file_size = src.size();
  Status first = ReadHeader(headers, 0, main);
  if (first.ok() && !main.end && main.at(6) == kMainHeaderType) {
    layout.main_offset = 0;
    return first;
  }
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(file_size, kSelfExtractorScan)));
  if (!src.Read(0, buf.data(), buf.size())) return Damaged("read error");
  for (std::size_t i = 1; i + 1 < buf.size(); ++i) {
    if (buf[i] != kId0 || buf[i + 1] != kId1) continue;
    Header h;
    if (ReadHeader(headers, i, h).ok() && !h.end && h.at(6) == kMainHeaderType) {
      main = std::move(h);
      layout.main_offset = i;
      return Status::Ok();
    }
  }
  return Damaged("not an ARJ archive");
}

// A member's packed bytes, `left` of them from `offset`, a block at a time.
class SourcePackedInput : public PackedInput {
 public:
  SourcePackedInput(ByteSource& src, std::uint64_t offset, std::uint64_t left)
      : src_(src), offset_(offset), left_(left) {}
  long Read(unsigned char* buf, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>({n, left_, kBlock}));
    if (n == 0) return 0;
    if (!src_.Read(offset_, buf, n)) return -1;
    offset_ += n;
    left_ -= n;
    return static_cast<long>(n);
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  ByteSource& src_;
  std::uint64_t offset_, left_;
};

Status OpenArchive(const std::string& path, UniqueFd& f, ArjLayout& layout) {
  f.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!f.ok()) return Status::FromErrno(errno, path);
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return Status::FromErrno(errno, path);
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kFileNotFound, "not a file", path);
  FileByteSource src(f.get(), static_cast<std::uint64_t>(st.st_size));
  return ReadArjLayout(src, layout);
}

// The fixed part of a basic header as this program writes it: version 11
// (what is needed to read a stored member), MS-DOS host.
std::string BasicHeader(std::uint8_t file_type, std::uint32_t dos_time, std::uint32_t packed,
                        std::uint32_t original, std::uint32_t crc, std::uint16_t attributes,
                        std::string_view name) {
  std::string b;
  b.push_back(static_cast<char>(kMinFirstHeader));
  b.push_back(11);  // archiver version
  b.push_back(1);   // needed to extract
  b.push_back(0);   // MS-DOS
  b.push_back(0);   // flags
  b.push_back(0);   // stored
  b.push_back(static_cast<char>(file_type));
  b.push_back(0);
  Put32(b, dos_time);
  Put32(b, packed);
  Put32(b, original);
  Put32(b, crc);
  Put16(b, 0);  // file spec position
  Put16(b, attributes);
  Put16(b, 0);  // chapters
  b += name;
  b.push_back('\0');
  b.push_back('\0');  // no comment
  std::string block{static_cast<char>(kId0), static_cast<char>(kId1)};
  Put16(block, static_cast<std::uint32_t>(b.size()));
  block += b;
  Put32(block, CrcOf(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
  Put16(block, 0);  // no extended header
  return block;
}

// Equal ignoring case, a backslash the same as a slash.
bool SameName(std::string_view a, std::string_view b) {
  std::string x(a), y(b);
  std::replace(x.begin(), x.end(), '\\', '/');
  std::replace(y.begin(), y.end(), '\\', '/');
  return EqualIgnoringCase(x, y);
}

struct Prepared {
  const FileToAdd* file;
  std::string header;
  std::uint64_t size;
};

Status PrepareMember(const FileToAdd& f, Prepared& out) {
  if (f.stored_name.empty() || f.stored_name.size() > 255 ||
      f.stored_name.find_first_of("/\\") != std::string::npos ||
      f.stored_name.find('\0') != std::string::npos) {
    return Status::Error(err::kBadName, "name not usable in an ARJ archive", f.stored_name);
  }
  const UniqueFd in(::open(f.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!in.ok() || ::fstat(in.get(), &st) != 0) return Status::FromErrno(errno, f.host_path);
  if (!S_ISREG(st.st_mode)) return Status::Error(err::kFileNotFound, "not a file", f.host_path);
  if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu)
    return Status::Error(err::kIoError, "file too large for a stored member", f.host_path);
  Crc32Sum crc;
  std::uint64_t total = 0;
  unsigned char buf[65536];
  ssize_t n;
  while ((n = ::read(in.get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno(errno, f.host_path);
    crc.Add(buf, static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  if (total != static_cast<std::uint64_t>(st.st_size))
    return Status::Error(err::kIoError, "file changed while read", f.host_path);
  const auto size = static_cast<std::uint32_t>(total);
  out = Prepared{
      &f, BasicHeader(0, DosTimeStamp(st.st_mtime), size, size, crc.value(), 0x20, f.stored_name),
      total};
  return Status::Ok();
}

}  // namespace

Status ReadArjLayout(ByteSource& src, ArjLayout& layout) {
  layout = ArjLayout();
  layout.file_size = src.size();
  Header main;
  HeaderBytes headers(src);
  Status s = FindMainHeader(src, headers, layout, main);
  if (!s.ok()) return s;
  layout.found = true;
  layout.main_flags = main.at(4);
  layout.members_offset = main.next;
  std::uint64_t at = main.next;
  for (;;) {
    Header h;
    if (!(s = ReadHeader(headers, at, h)).ok()) return s;
    if (h.end) {
      layout.end_offset = at;
      return Status::Ok();
    }
    // Each member is held here: an upload's count of them is bounded too.
    if (DecodeBudget* budget = src.decode_budget(); budget != nullptr && !budget->Member())
      return Damaged("more members than an upload may hold");
    ArjMember m;
    m.name = std::move(h.name);
    m.flags = h.at(4);
    m.method = h.at(5);
    m.file_type = h.at(6);
    m.packed_size = h.word32(12);
    m.original_size = h.word32(16);
    m.crc = h.word32(20);
    m.offset = at;
    m.data_offset = h.next;
    if (m.data_offset + m.packed_size > layout.file_size)
      return Damaged("archive cut short in " + m.name);
    at = m.data_offset + m.packed_size;
    layout.members.push_back(std::move(m));
  }
}

Status ReadArjMember(ByteSource& src, const ArjMember& m, std::size_t cap, std::string& bytes) {
  bytes.clear();
  if (m.garbled()) return Damaged("garbled (password), not read");
  if (m.split()) return Damaged("continues in another volume, not read");
  const bool whole = m.original_size <= cap;
  if (m.method == 0) {
    if (m.packed_size != m.original_size) return Damaged("stored sizes disagree");
    bytes.resize(std::min<std::size_t>(cap, m.original_size));
    if (!src.Read(m.data_offset, bytes.data(), bytes.size())) return Damaged("read error");
  } else {
    SourcePackedInput in(src, m.data_offset, m.packed_size);
    Status s = UnpackArj(m.method, in, m.original_size, cap, bytes);
    if (!s.ok()) return s;
  }
  if (whole && CrcOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != m.crc)
    return Damaged("CRC error");
  return Status::Ok();
}

namespace {

// The layout of the ARJ archive `path` open as `f` when it can be rewritten
// with its members kept byte for byte.
Status OpenForWriting(const std::string& path, UniqueFd& f, ArjLayout& layout) {
  Status s = OpenArchive(path, f, layout);
  if (!s.ok())
    return Status::Error(err::kLayoutMismatch, "damaged ARJ archive (" + s.text() + ")", path);
  if (layout.main_flags & kMainVolume)
    return Status::Error(err::kLayoutMismatch, "ARJ archive of several volumes, not changed", path);
  if (layout.main_flags & (kMainProtected | kMainSecured))
    return Status::Error(err::kLayoutMismatch, "protected or secured ARJ archive, not changed",
                         path);
  return Status::Ok();
}

}  // namespace

Status CheckArjForWriting(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return Status::Ok();
  UniqueFd f;
  ArjLayout layout;
  return OpenForWriting(path, f, layout);
}

namespace {

class Arj final : public ArchiveFormat {
 public:
  MemberScan Scan(ByteSource& source, MemberWishList& wishes, std::size_t cap) const override {
    MemberScan scan;
    ArjLayout layout;
    Status s = ReadArjLayout(source, layout);
    if (!layout.found) {
      scan.error = "not an ARJ archive";
      return scan;
    }
    // What could be read before damage, and besides a member that cannot, still serves.
    scan.readable = true;
    if (!s.ok()) scan.damage.push_back(s.text());
    for (const ArjMember& m : layout.members) {
      int wish = wishes.Consider(m.name, m.regular());
      if (wish < 0) continue;
      std::string bytes;
      Status r = ReadArjMember(source, m, cap, bytes);
      if (!r.ok()) {
        scan.damage.push_back(m.name + ": " + r.text());
        continue;
      }
      wishes.Choose(wish, m.name, std::move(bytes));
      if (wishes.Complete()) break;
    }
    return scan;
  }
  std::string CannotOpen(const std::string&) const override { return "not an ARJ archive"; }
  bool writable() const override { return true; }
  Status CheckHeaders(const std::string& path) const override { return CheckArjForWriting(path); }
  Status Add(const std::string& archive, const std::vector<FileToAdd>& files) const override {
    return AddToArj(archive, files);
  }
};

}  // namespace

const ArchiveFormat& ArjFormat() {
  static const Arj format;
  return format;
}

Status AddToArj(const std::string& archive, const std::vector<FileToAdd>& files) {
  std::vector<Prepared> added(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    Status s = PrepareMember(files[i], added[i]);
    if (!s.ok()) return s;
  }
  UniqueFd in;
  ArjLayout layout;
  struct stat st;
  const bool exists = ::stat(archive.c_str(), &st) == 0;
  Status s;
  if (exists && !(s = OpenForWriting(archive, in, layout)).ok()) return s;

  AtomicFile out;
  if (!(s = out.Open(archive)).ok()) return s;
  if (exists) {
    // The self-extractor, if any, and the main header as they are.
    if (!(s = out.CopyFrom(in.get(), 0, layout.members_offset)).ok()) return s;
    for (const ArjMember& m : layout.members) {
      bool replaced = false;
      for (const auto& f : files)
        replaced = replaced || (m.regular() && SameName(m.name, f.stored_name));
      if (replaced) continue;
      if (!(s = out.CopyFrom(in.get(), m.offset, m.data_offset + m.packed_size - m.offset)).ok())
        return s;
    }
  } else {
    std::string name(BaseName(archive));
    if (name.size() > 255) name.resize(255);
    // Created and modified now; the other fields of a main header are unused.
    const std::uint32_t now = DosTimeStamp(std::time(nullptr));
    std::string main = BasicHeader(kMainHeaderType, now, now, 0, 0, 0, name);
    if (!(s = out.Write(main)).ok()) return s;
  }
  for (const Prepared& a : added) {
    if (!(s = out.Write(a.header)).ok()) return s;
    const UniqueFd data(::open(a.file->host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!data.ok()) return Status::FromErrno(errno, a.file->host_path);
    // Exactly the bytes the header describes.
    if (!(s = out.CopyFrom(data.get(), 0, a.size)).ok()) return s;
  }
  const char end[] = {static_cast<char>(kId0), static_cast<char>(kId1), 0, 0};
  if (!(s = out.Write(std::string_view(end, sizeof end))).ok()) return s;
  // Whatever followed the end mark stays after it.
  if (exists && layout.end_offset + 4 < layout.file_size &&
      !(s = out.CopyFrom(in.get(), layout.end_offset + 4, layout.file_size - layout.end_offset - 4))
           .ok())
    return s;
  return out.Commit();
}

}  // namespace dz
