#include "services/archive/zip_reader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/archive/archive_check.h"
#include "services/archive/crc32.h"
#include "services/archive/little_endian.h"
#include "services/archive/zip_writer.h"

namespace dz {

namespace {

// The end record is looked for in the last 16 KiB, where libarchive looks,
// so that an archive whose record lies further back reads as it always did.
constexpr std::size_t kTailSize = 16 * 1024;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// A larger central directory is left to libarchive rather than held here.
constexpr std::size_t kMaxDirectory = std::size_t{8} << 20;
// What one read past the tail takes: a local header and a small member at once.
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::uint32_t kMaxLinkTarget = 64 * 1024;

constexpr std::uint16_t kEncrypted = 1 << 0;
constexpr std::uint16_t kStrongEncrypted = 1 << 6;
constexpr std::uint16_t kDirectoryEncrypted = 1 << 13;
constexpr std::uint16_t kAnyEncryption = kEncrypted | kStrongEncrypted;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

constexpr std::string_view kEndSignature("PK\5\6", 4);
constexpr std::string_view kZip64LocatorSignature("PK\6\7", 4);
constexpr std::string_view kCentralSignature("PK\1\2", 4);
constexpr std::string_view kLocalSignature("PK\3\4", 4);

std::uint16_t Le16(std::string_view b, std::size_t at) {
  return dz::Le16(reinterpret_cast<const unsigned char*>(b.data() + at));
}

std::uint32_t Le32(std::string_view b, std::size_t at) {
  return dz::Le32(reinterpret_cast<const unsigned char*>(b.data() + at));
}

bool SignatureAt(std::string_view b, std::size_t at, std::string_view signature) {
  return at + signature.size() <= b.size() && b.substr(at, signature.size()) == signature;
}

// Extra fields walked as libarchive walks them: any it would refuse, and
// those that change what it reads (ZIP64 sizes and offsets, the "xl"
// attributes), leave the archive to it.
bool ExtraFieldsPlain(std::string_view extra) {
  if (extra.empty()) return true;
  if (extra.size() < 4) return false;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = Le16(extra, at);
    const std::uint16_t size = Le16(extra, at + 2);
    at += 4;
    if (at + size > extra.size()) return false;
    if (id == 0x0001 || id == 0x6c78) return false;
    if (id == 0x5455 && size == 0) return false;
    if (id == 0x9901 && size < 6) return false;
    at += size;
  }
  return at == extra.size();
}

enum class Kind { kFile, kLink, kOther };

struct Entry {
  std::string_view stored;  // the name's bytes in the central directory
  std::string name;         // the name the member is matched and reported by
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_offset = 0;
  Kind kind = Kind::kFile;

  bool encrypted() const { return (flags & kAnyEncryption) != 0; }
};

// The name as the libarchive scan reported it: cut at a NUL, and a DOS
// name with backslashes only given slashes.
std::string MemberName(std::string_view stored, std::uint16_t version_needed) {
  std::string name(stored.substr(0, stored.find('\0')));
  if ((version_needed >> 8) == 0 && name.find('/') == std::string::npos)
    std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The member's type from its attributes (Unix modes, the DOS directory
// bit) and its name, as libarchive settles it.
Kind KindOf(std::uint8_t system, std::uint32_t external, std::string_view name) {
  std::uint32_t type = 0;
  if (system == 3) type = (external >> 16) & S_IFMT;
  if (system == 0) type = (external & 0x10) != 0 ? S_IFDIR : S_IFREG;
  // Info-ZIP records a packed pipe as a pipe.
  if (type == S_IFIFO) type = S_IFREG;
  if (type != S_IFDIR && !name.empty() && name.back() == '/') type = S_IFDIR;
  if (type == 0) type = S_IFREG;
  if (type == S_IFREG) return Kind::kFile;
  return type == S_IFLNK ? Kind::kLink : Kind::kOther;
}

// The archive's bytes: the part held from the tail, and one window read
// past it at a time.
class ZipBytes {
 public:
  explicit ZipBytes(ByteSource& source) : source_(source), size_(source.size()) {}

  std::uint64_t size() const { return size_; }

  // Holds the archive from `from` to its end.
  bool HoldFrom(std::uint64_t from) {
    held_at_ = from;
    return ReadAt(from, static_cast<std::size_t>(size_ - from), held_);
  }
  std::string_view held() const { return held_; }
  std::uint64_t held_at() const { return held_at_; }
  bool Holds(std::uint64_t at, std::size_t n) const {
    return at >= held_at_ && at - held_at_ + n <= held_.size();
  }

  // Bytes [at, at + n), or empty when the archive ends before or the read
  // fails. The view lasts until the next call.
  std::optional<std::string_view> Bytes(std::uint64_t at, std::size_t n) {
    if (at > size_ || n > size_ - at) return std::nullopt;
    if (Holds(at, n)) return std::string_view(held_).substr(at - held_at_, n);
    if (!(at >= window_at_ && at - window_at_ + n <= window_.size())) {
      window_at_ = at;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_ - at, std::max(n, kWindow)));
      if (!ReadAt(at, take, window_)) {
        window_.clear();
        return std::nullopt;
      }
    }
    return std::string_view(window_).substr(at - window_at_, n);
  }

 private:
  bool ReadAt(std::uint64_t at, std::size_t n, std::string& into) const {
    return source_.Read(at, n, into);
  }

  ByteSource& source_;
  std::uint64_t size_;
  std::string held_;
  std::uint64_t held_at_ = 0;
  std::string window_;
  std::uint64_t window_at_ = 0;
};

// The central directory's members in the order of their local headers (one
// member per header offset), when the end record and the directory are
// whole, agree and need nothing this reader leaves to libarchive.
// `overlap` tells of members whose bytes another member's span holds: the
// shape of a bomb (a few kilobytes that unpack to gigabytes), which no
// archiver writes.
std::optional<std::vector<Entry>> ReadDirectory(ZipBytes& zip, bool& overlap) {
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, zip.size()));
  if (!zip.HoldFrom(zip.size() - tail)) return std::nullopt;
  std::string_view bytes = zip.held();
  // The last record in the tail, never one at its very start (libarchive's choice).
  const std::size_t at = bytes.rfind(kEndSignature, tail - kEndSize);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view end = bytes.substr(at, kEndSize);
  const std::uint64_t end_offset = zip.held_at() + at;
  const std::uint16_t disk = Le16(end, 4);
  const std::uint16_t directory_disk = Le16(end, 6);
  const std::uint16_t on_this_disk = Le16(end, 8);
  const std::uint16_t count = Le16(end, 10);
  const std::uint32_t directory_size = Le32(end, 12);
  const std::uint32_t directory_offset = Le32(end, 16);
  const std::uint16_t comment_size = Le16(end, 20);
  if (disk != 0 || directory_disk != 0 || on_this_disk != count) return std::nullopt;
  if (at >= 20 && SignatureAt(bytes, at - 20, kZip64LocatorSignature)) return std::nullopt;
  // Bytes after the comment, or a record that is part of a comment: libarchive's.
  if (end_offset + kEndSize + comment_size != zip.size()) return std::nullopt;
  if (count == 0 || count == 0xFFFF || directory_size == kZip64Marker ||
      directory_offset == kZip64Marker)
    return std::nullopt;
  if (std::uint64_t{directory_offset} + directory_size != end_offset) return std::nullopt;
  if (directory_size > kMaxDirectory) return std::nullopt;
  if (!zip.Holds(directory_offset, directory_size) && !zip.HoldFrom(directory_offset))
    return std::nullopt;
  const std::string_view directory =
      zip.held().substr(directory_offset - zip.held_at(), directory_size);

  std::vector<Entry> entries;
  entries.reserve(count);
  std::size_t pos = 0;
  for (std::uint16_t n = 0; n < count; ++n) {
    if (pos + kCentralSize > directory.size() || !SignatureAt(directory, pos, kCentralSignature))
      return std::nullopt;
    const std::string_view h = directory.substr(pos, kCentralSize);
    const std::size_t name_size = Le16(h, 28);
    const std::size_t extra_size = Le16(h, 30);
    const std::size_t comment = Le16(h, 32);
    if (pos + kCentralSize + name_size + extra_size + comment > directory.size())
      return std::nullopt;
    Entry e;
    e.version_needed = Le16(h, 6);
    e.flags = Le16(h, 8);
    e.method = Le16(h, 10);
    e.crc = Le32(h, 16);
    e.packed_size = Le32(h, 20);
    e.size = Le32(h, 24);
    e.local_offset = Le32(h, 42);
    if ((e.flags & kDirectoryEncrypted) != 0 || Le16(h, 34) != 0 || e.packed_size == kZip64Marker ||
        e.size == kZip64Marker || e.local_offset == kZip64Marker)
      return std::nullopt;
    // Every local header lies before the directory; one that does not is
    // damage libarchive would stop at, even where this reader need not look.
    if (std::uint64_t{e.local_offset} + kLocalSize + name_size > directory_offset)
      return std::nullopt;
    if (!ExtraFieldsPlain(directory.substr(pos + kCentralSize + name_size, extra_size)))
      return std::nullopt;
    e.stored = directory.substr(pos + kCentralSize, name_size);
    e.name = MemberName(e.stored, e.version_needed);
    e.kind = KindOf(static_cast<std::uint8_t>(h[5]), Le32(h, 38), e.name);
    entries.push_back(std::move(e));
    pos += kCentralSize + name_size + extra_size + comment;
  }
  if (pos != directory.size()) return std::nullopt;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.local_offset < b.local_offset; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& e = entries[i - 1];
    // The local header is at least as long as the name the directory gives.
    const std::uint64_t end =
        std::uint64_t{e.local_offset} + kLocalSize + e.stored.size() + e.packed_size;
    // A member listed twice is still one.
    const bool again = entries[i].local_offset == e.local_offset && entries[i].stored == e.stored;
    overlap = overlap || (e.packed_size > 0 && entries[i].local_offset < end && !again);
  }
  entries.erase(
      std::unique(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.local_offset == b.local_offset; }),
      entries.end());
  return entries;
}

// Where the member's data starts, when its local header agrees with its
// central record in all libarchive would take from the local one.
std::optional<std::uint64_t> CheckLocalHeader(ZipBytes& zip, const Entry& e) {
  const std::optional<std::string_view> head =
      zip.Bytes(e.local_offset, kLocalSize + e.stored.size());
  if (!head || !SignatureAt(*head, 0, kLocalSignature)) return std::nullopt;
  const std::string_view h = *head;
  const std::uint16_t flags = Le16(h, 6);
  const std::uint32_t crc = Le32(h, 14);
  const std::uint32_t packed_size = Le32(h, 18);
  const std::uint32_t size = Le32(h, 22);
  const std::size_t extra_size = Le16(h, 28);
  // Zero sizes and CRC: a data descriptor follows; the central record holds them.
  if ((Le16(h, 4) >> 8) != (e.version_needed >> 8) ||
      (flags & (kAnyEncryption | kDirectoryEncrypted)) != (e.flags & kAnyEncryption) ||
      Le16(h, 8) != e.method || (crc != 0 && crc != e.crc) ||
      (packed_size != 0 && packed_size != e.packed_size) || (size != 0 && size != e.size) ||
      Le16(h, 26) != e.stored.size() || h.substr(kLocalSize) != e.stored)
    return std::nullopt;
  const std::uint64_t extra_at = std::uint64_t{e.local_offset} + kLocalSize + e.stored.size();
  if (extra_size > 0) {
    const std::optional<std::string_view> extra = zip.Bytes(extra_at, extra_size);
    if (!extra || !ExtraFieldsPlain(*extra)) return std::nullopt;
  }
  const std::uint64_t data_at = extra_at + extra_size;
  // libarchive reads a link's target with its header, unpacking a packed one.
  if (e.kind == Kind::kLink &&
      (e.method != 0 || e.packed_size > kMaxLinkTarget || data_at + e.packed_size > zip.size()))
    return std::nullopt;
  return data_at;
}

// A stored member's bytes, at most the cap; a whole one only with its size
// and CRC right.
std::optional<std::string> ReadStored(ZipBytes& zip, const Entry& e, std::uint64_t at,
                                      std::size_t cap) {
  const bool cut = e.packed_size >= cap;
  const std::optional<std::string_view> bytes = zip.Bytes(at, cut ? cap : e.packed_size);
  if (!bytes) return std::nullopt;
  if (!cut && (e.size != e.packed_size || Crc32(*bytes) != e.crc)) return std::nullopt;
  return std::string(*bytes);
}

struct InflateStream {
  z_stream z{};
  bool ready = inflateInit2(&z, -MAX_WBITS) == Z_OK;
  InflateStream() = default;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

// A deflated member's bytes, inflated to at most the cap; a whole one only
// with its sizes and CRC right.
std::optional<std::string> ReadDeflated(ZipBytes& zip, const Entry& e, std::uint64_t at,
                                        std::size_t cap) {
  const bool cut = e.size >= cap;
  // One byte more than the member claims shows one that is longer.
  std::string out(cut ? cap : std::size_t{e.size} + 1, '\0');
  InflateStream stream;
  if (!stream.ready) return std::nullopt;
  z_stream& z = stream.z;
  std::uint64_t fed = 0;
  std::size_t produced = 0;
  while (true) {
    if (z.avail_in == 0 && fed < e.packed_size) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, e.packed_size - fed));
      const std::optional<std::string_view> in = zip.Bytes(at + fed, n);
      if (!in) return std::nullopt;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in->data()));
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int r = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (produced == out.size()) {
      if (!cut) return std::nullopt;
      return out;
    }
    if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0)) return std::nullopt;
    // The packed bytes ran out before the stream's end.
    if (z.avail_in == 0 && fed == e.packed_size) return std::nullopt;
  }
  out.resize(produced);
  if (produced != e.size || z.total_in != e.packed_size || Crc32(out) != e.crc) return std::nullopt;
  return out;
}

}  // namespace

std::optional<MemberScan> ScanZipInProcess(ByteSource& source, MemberWishList& wishes,
                                           std::size_t cap) {
  if (source.size() < kEndSize) return std::nullopt;
  ZipBytes zip(source);
  bool overlap = false;
  const std::optional<std::vector<Entry>> entries = ReadDirectory(zip, overlap);
  if (!entries) return std::nullopt;
  // Chosen here first, so that an archive left to libarchive starts afresh.
  MemberWishList chosen = wishes;
  MemberScan scan;
  if (overlap) {
    scan.readable = true;
    scan.limit = DecodeLimit::kOverlap;
    return scan;
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    const int wish = chosen.Consider(e.name, e.encrypted() || e.kind == Kind::kFile);
    // A local header that does not agree stops libarchive where it stands,
    // so the first one is checked, every wanted one, and those at hand;
    // the others it would step over unread.
    const bool check = i == 0 || wish >= 0 || zip.Holds(e.local_offset, kLocalSize);
    std::optional<std::uint64_t> data_at;
    if (check) {
      data_at = CheckLocalHeader(zip, e);
      if (!data_at) return std::nullopt;
      scan.readable = true;
    }
    if (wish < 0) continue;
    if (e.encrypted()) {
      scan.encrypted = true;
      continue;
    }
    std::optional<std::string> bytes;
    switch (e.method) {
      case 0:
        bytes = ReadStored(zip, e, *data_at, cap);
        break;
      case 8:
        bytes = ReadDeflated(zip, e, *data_at, cap);
        break;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        // Shrunk, reduced or imploded: the helper reads those.
        scan.undecodable.emplace_back(wish, e.name);
        if (scan.error.empty())
          scan.error = "packing method " + std::to_string(e.method) + " is read by a helper";
        continue;
      default:
        return std::nullopt;
    }
    // Damaged data: libarchive gives its own account of it.
    if (!bytes) return std::nullopt;
    chosen.Choose(wish, e.name, std::move(*bytes));
    if (chosen.Complete()) break;
  }
  wishes = std::move(chosen);
  return scan;
}

namespace {

class Zip final : public ArchiveFormat {
 public:
  MemberScan Scan(ByteSource& source, MemberWishList& wishes, std::size_t cap) const override {
    // What the own reader leaves goes to libarchive whole.
    std::optional<MemberScan> own = ScanZipInProcess(source, wishes, cap);
    return own ? std::move(*own) : ScanWithLibarchive(ArchiveType::kZip, source, wishes, cap);
  }
  bool writable() const override { return true; }
  Status CheckHeaders(const std::string& path) const override { return CheckZipHeaders(path); }
  Status Add(const std::string& archive, const std::vector<FileToAdd>& files) const override {
    // libzip would copy a damaged archive's members as they are.
    Status s = CheckArchiveForWriting(ArchiveType::kZip, archive);
    return s.ok() ? AddToZip(archive, files) : s;
  }
};

}  // namespace

const ArchiveFormat& ZipFormat() {
  static const Zip format;
  return format;
}

}  // namespace dz
