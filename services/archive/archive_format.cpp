#include "services/archive/archive_format.h"

#include "services/archive/arj_archive.h"
#include "services/archive/libarchive_reader.h"
#include "services/archive/lzh_archive.h"
#include "services/archive/zip_reader.h"

namespace dz {

Status ArchiveFormat::CheckHeaders(const std::string& path) const {
  return Status::Error(err::kLayoutMismatch, "format cannot be written", path);
}

Status ArchiveFormat::Add(const std::string& archive, const std::vector<FileToAdd>&) const {
  return CheckHeaders(archive);
}

namespace {

struct Registered {
  ArchiveType type;
  const ArchiveFormat& (*format)();
  // The DOS archiver's name, overwrite switch and extension; none for ZIP
  // (PKUNZIP and PKZIP take no verb) and the formats only TAR reads.
  std::string_view archiver, overwrite, extension;
};

constexpr Registered kFormats[] = {
    {ArchiveType::kZip, ZipFormat, {}, {}, {}},
    {ArchiveType::kArj, ArjFormat, "ARJ", "Y", ".ARJ"},
    {ArchiveType::kLzh, LzhFormat, "LHA", "M", ".LZH"},
    // Told apart by their content.
    {ArchiveType::k7Zip, LibarchiveFormat, {}, {}, {}},
    {ArchiveType::kRar, LibarchiveFormat, {}, {}, {}},
    {ArchiveType::kTar, LibarchiveFormat, {}, {}, {}},
    {ArchiveType::kCab, LibarchiveFormat, {}, {}, {}},
};

}  // namespace

const ArchiveFormat* FormatFor(ArchiveType type) {
  for (const Registered& r : kFormats)
    if (r.type == type) return &r.format();
  return nullptr;
}

std::optional<VerbArchiver> VerbArchiverNamed(std::string_view name) {
  for (const Registered& r : kFormats)
    if (!r.archiver.empty() && r.archiver == name)
      return VerbArchiver{r.type, r.archiver, r.overwrite, r.extension};
  return std::nullopt;
}

}  // namespace dz
