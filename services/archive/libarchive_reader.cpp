#include "services/archive/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/archive/unpacked_stream.h"

namespace dz {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

bool IsUnsupportedMethod(std::string_view message) {
  return message.find("Unsupported") != std::string_view::npos ||
         message.find("unsupported") != std::string_view::npos;
}

bool IsEncrypted(archive* a, archive_entry* entry) {
  if (entry != nullptr && archive_entry_is_encrypted(entry)) return true;
  return archive_read_has_encrypted_entries(a) > 0;
}

// libarchive's view of the byte source: reads of a block at a time, with
// skips and seeks within the archive.
class Feed {
 public:
  explicit Feed(ByteSource& source) : source_(source) {}

  static la_ssize_t Read(archive* a, void* data, const void** out) {
    Feed& f = *static_cast<Feed*>(data);
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, f.source_.size() - f.at_));
    if (n == 0) return 0;
    if (!f.source_.Read(f.at_, n, f.block_)) {
      archive_set_error(a, EIO,
                        f.source_.budget_exhausted() ? "read budget exhausted" : "Read error");
      return ARCHIVE_FATAL;
    }
    f.at_ += n;
    *out = f.block_.data();
    return static_cast<la_ssize_t>(n);
  }
  static la_int64_t Skip(archive*, void* data, la_int64_t request) {
    Feed& f = *static_cast<Feed*>(data);
    const std::uint64_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(request), f.source_.size() - f.at_);
    f.at_ += n;
    return static_cast<la_int64_t>(n);
  }
  static la_int64_t Seek(archive* a, void* data, la_int64_t offset, int whence) {
    Feed& f = *static_cast<Feed*>(data);
    const la_int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<la_int64_t>(f.at_)
                                                 : static_cast<la_int64_t>(f.source_.size());
    const la_int64_t to = base + offset;
    if (to < 0) {
      archive_set_error(a, EINVAL, "Error seeking in a file descriptor");
      return ARCHIVE_FATAL;
    }
    f.at_ = static_cast<std::uint64_t>(to);
    return to;
  }

 private:
  // What archive_read_open_fd read a block at a time.
  static constexpr std::size_t kBlock = 16384;
  ByteSource& source_;
  std::uint64_t at_ = 0;
  std::string block_;
};

// What is inside an upload's compression layers, as libarchive reads it.
class Unpacked {
 public:
  explicit Unpacked(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}
  static la_ssize_t Read(archive* a, void* data, const void** out) {
    Unpacked& u = *static_cast<Unpacked*>(data);
    const std::int64_t n = u.stream_->Read(u.block_.data(), u.block_.size());
    if (n < 0) {
      archive_set_error(a, EIO, "Read error");
      return ARCHIVE_FATAL;
    }
    *out = u.block_.data();
    return static_cast<la_ssize_t>(n);
  }

 private:
  std::unique_ptr<ByteStream> stream_;
  std::string block_ = std::string(64 * 1024, '\0');
};

class Libarchive final : public ArchiveFormat {
 public:
  MemberScan Scan(ByteSource& source, MemberWishList& wishes, std::size_t cap) const override {
    return ScanWithLibarchive(ArchiveType::kTar, source, wishes, cap);
  }
  // Its decoders take what the headers declare: read in a helper.
  bool memory_bounded() const override { return false; }
};

}  // namespace

const ArchiveFormat& LibarchiveFormat() {
  static const Libarchive format;
  return format;
}

MemberScan ScanWithLibarchive(ArchiveType type, ByteSource& source, MemberWishList& wishes,
                              std::size_t cap) {
  MemberScan scan;
  // Without a budget of the caller's, the limits for its size, without a deadline.
  DecodeBudget unlimited(DecodeLimits::For(source.size(), DecodeClock::time_point::max(), 0));
  DecodeBudget& b = source.decode_budget() ? *source.decode_budget() : unlimited;
  bool layers = false;
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return scan;
  switch (type) {
    case ArchiveType::kZip:
      archive_read_support_format_zip(a.get());
      break;
    case ArchiveType::kLzh:
      archive_read_support_format_lha(a.get());
      break;
    default:
      archive_read_support_format_7zip(a.get());
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
      archive_read_support_format_tar(a.get());
      archive_read_support_format_cab(a.get());
      // The compression layers come off in unpacked_stream.h, within the budget.
      layers = true;
      break;
  }
  Feed feed(source);
  std::optional<Unpacked> unpacked;
  if (layers) {
    UnpackedInput in = UnpackLayers(source, b);
    if (in.stream) unpacked.emplace(std::move(in.stream));
  }
  if (unpacked) {
    archive_read_set_read_callback(a.get(), Unpacked::Read);
    archive_read_set_callback_data(a.get(), &*unpacked);
  } else {
    archive_read_set_read_callback(a.get(), Feed::Read);
    archive_read_set_skip_callback(a.get(), Feed::Skip);
    archive_read_set_seek_callback(a.get(), Feed::Seek);
    archive_read_set_callback_data(a.get(), &feed);
  }
  const auto met = [&] {
    DecodeLimit limit = b.met();
    if (limit == DecodeLimit::kNone && archive_errno(a.get()) == ENOMEM)
      limit = DecodeLimit::kMemory;
    return limit;
  };
  const int opened = b.met() == DecodeLimit::kNone ? archive_read_open1(a.get()) : ARCHIVE_FATAL;
  if (opened != ARCHIVE_OK) {
    scan.limit = met();
    const char* e = archive_error_string(a.get());
    scan.error = e ? e : "cannot open";
    return scan;
  }
  archive_entry* entry = nullptr;
  while (b.Member() && b.InTime()) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      scan.encrypted = scan.encrypted || IsEncrypted(a.get(), entry);
      const char* e = archive_error_string(a.get());
      if (scan.error.empty()) scan.error = e ? e : "damaged archive";
      // A refused header may still tell its name; the helper decides then.
      if (r == ARCHIVE_FAILED && entry && archive_entry_pathname(entry) &&
          IsUnsupportedMethod(scan.error)) {
        int wish = wishes.Consider(archive_entry_pathname(entry), true);
        if (wish >= 0) scan.undecodable.emplace_back(wish, archive_entry_pathname(entry));
        scan.readable = true;
        continue;
      }
      break;
    }
    scan.readable = true;
    const char* name = archive_entry_pathname(entry);
    if (!name) continue;
    // Some readers (RAR 4) hand out an encrypted member's bytes as they are.
    if (archive_entry_is_data_encrypted(entry)) {
      if (wishes.Consider(name, true) >= 0) scan.encrypted = true;
      continue;
    }
    bool regular = archive_entry_filetype(entry) == AE_IFREG &&
                   archive_entry_hardlink(entry) == nullptr &&
                   archive_entry_symlink(entry) == nullptr;
    int wish = wishes.Consider(name, regular);
    if (wish < 0) continue;

    std::string bytes;
    std::size_t expect = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0
                             ? static_cast<std::size_t>(archive_entry_size(entry))
                             : 0;
    bytes.resize(std::min(cap, expect > 0 ? expect : std::size_t{65536}));
    std::size_t have = 0;
    bool failed = false;
    while (have < cap) {
      if (have == bytes.size()) bytes.resize(std::min(cap, bytes.size() * 2 + 4096));
      la_ssize_t n = archive_read_data(a.get(), bytes.data() + have, bytes.size() - have);
      if (n == 0) break;
      if (n < 0) {
        scan.encrypted = scan.encrypted || IsEncrypted(a.get(), entry);
        const char* e = archive_error_string(a.get());
        std::string message = e ? e : "read error";
        if (IsUnsupportedMethod(message)) scan.undecodable.emplace_back(wish, name);
        if (scan.error.empty()) scan.error = message;
        failed = true;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    if (failed) {
      // libarchive cannot always go on after a failed member.
      if (!IsUnsupportedMethod(scan.error)) break;
      continue;
    }
    bytes.resize(have);
    wishes.Choose(wish, name, std::move(bytes));
    if (wishes.Complete()) break;
  }
  scan.limit = met();
  return scan;
}

}  // namespace dz
