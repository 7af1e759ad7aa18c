#include "services/archive/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>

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

}  // namespace

MemberScan ScanWithLibarchive(ArchiveFormat format, const std::string& path, MemberWishList& wishes,
                              std::size_t cap, int fd) {
  MemberScan scan;
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return scan;
  switch (format) {
    case ArchiveFormat::kZip:
      archive_read_support_format_zip(a.get());
      break;
    case ArchiveFormat::kLzh:
      archive_read_support_format_lha(a.get());
      break;
    case ArchiveFormat::kTarReadable:
      archive_read_support_format_7zip(a.get());
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
      archive_read_support_format_tar(a.get());
      archive_read_support_format_cab(a.get());
      archive_read_support_filter_gzip(a.get());
      archive_read_support_filter_bzip2(a.get());
      archive_read_support_filter_xz(a.get());
      archive_read_support_filter_lzma(a.get());
      break;
  }
  const int opened = fd >= 0 ? archive_read_open_fd(a.get(), fd, 16384)
                             : archive_read_open_filename(a.get(), path.c_str(), 16384);
  if (opened != ARCHIVE_OK) {
    const char* e = archive_error_string(a.get());
    scan.error = e ? e : "cannot open";
    return scan;
  }
  archive_entry* entry = nullptr;
  while (true) {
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
  return scan;
}

}  // namespace dz
