#include "tests/testing/modern_archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include "services/archive/crc32.h"

namespace dz::testing {

namespace {

void Put(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// RAR 5's variable-length integer: seven bits a byte, low bits first.
void PutVint(std::string& s, std::uint64_t v) {
  do {
    char b = static_cast<char>(v & 0x7F);
    v >>= 7;
    if (v != 0) b = static_cast<char>(b | 0x80);
    s.push_back(b);
  } while (v != 0);
}

constexpr std::uint32_t kDosTime = (44u << 25) | (1u << 21) | (1u << 16);  // 2024-01-01

}  // namespace

void MakeWithLibarchive(const std::filesystem::path& path, WrittenFormat format,
                        const std::vector<ZipMember>& members) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            &archive_write_free);
  switch (format) {
    case WrittenFormat::k7Zip:
      archive_write_set_format_7zip(a.get());
      break;
    case WrittenFormat::kTar:
      archive_write_set_format_pax_restricted(a.get());
      break;
    case WrittenFormat::kTarGz:
      archive_write_set_format_pax_restricted(a.get());
      archive_write_add_filter_gzip(a.get());
      break;
    case WrittenFormat::kTarBz2:
      archive_write_set_format_pax_restricted(a.get());
      archive_write_add_filter_bzip2(a.get());
      break;
    case WrittenFormat::kTarXz:
      archive_write_set_format_pax_restricted(a.get());
      archive_write_add_filter_xz(a.get());
      break;
  }
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  for (const ZipMember& m : members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    &archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_mtime(e.get(), 1704067200, 0);
    switch (m.kind) {
      case ZipMember::Kind::kFile:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.bytes.size()));
        break;
      case ZipMember::Kind::kSymlink:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_set_perm(e.get(), 0777);
        archive_entry_set_symlink(e.get(), m.bytes.c_str());
        break;
      case ZipMember::Kind::kDirectory:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_set_perm(e.get(), 0755);
        break;
    }
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(a.get()));
    if (m.kind == ZipMember::Kind::kFile && !m.bytes.empty() &&
        archive_write_data(a.get(), m.bytes.data(), m.bytes.size()) < 0)
      throw std::runtime_error(archive_error_string(a.get()));
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
}

std::string Rar4Stored(const std::vector<StoredMember>& members) {
  // Every block: CRC16 (the low half of the CRC-32 of what follows it), type,
  // flags, size of the whole block header.
  const auto block = [](unsigned type, unsigned flags, const std::string& rest) {
    std::string body;
    Put(body, type, 1);
    Put(body, flags, 2);
    Put(body, 7 + rest.size(), 2);
    body += rest;
    std::string out;
    Put(out, Crc32(body) & 0xFFFF, 2);
    return out + body;
  };
  std::string rar = "Rar!\x1A\x07";
  rar.push_back('\0');
  rar += block(0x73, 0, std::string(6, '\0'));
  for (const StoredMember& m : members) {
    std::string rest;
    Put(rest, m.bytes.size(), 4);  // packed size
    Put(rest, m.bytes.size(), 4);  // unpacked size
    Put(rest, 0, 1);               // host: MS-DOS
    Put(rest, Crc32(m.bytes), 4);
    Put(rest, kDosTime, 4);
    Put(rest, 20, 1);    // version needed: 2.0
    Put(rest, 0x30, 1);  // method: store
    Put(rest, m.name.size(), 2);
    Put(rest, 0x20, 4);  // attributes: archive
    rest += m.name;
    // Always a long block (data follows); 0x04: encrypted with a password.
    rar += block(0x74, 0x8000 | (m.encrypted ? 0x04 : 0), rest) + m.bytes;
  }
  rar += block(0x7B, 0x4000, "");
  return rar;
}

std::string Rar5Stored(const std::vector<StoredMember>& members) {
  // Every header: CRC-32 of what follows it, the size of the rest as a vint,
  // then type, flags and fields.
  const auto header = [](const std::string& fields) {
    std::string sized;
    PutVint(sized, fields.size());
    sized += fields;
    std::string out;
    Put(out, Crc32(sized), 4);
    return out + sized;
  };
  std::string rar = "Rar!\x1A\x07\x01";
  rar.push_back('\0');
  std::string main;
  PutVint(main, 1);  // main archive header
  PutVint(main, 0);  // header flags
  PutVint(main, 0);  // archive flags
  rar += header(main);
  for (const StoredMember& m : members) {
    std::string f;
    PutVint(f, 2);               // file header
    PutVint(f, 0x02);            // a data area follows
    PutVint(f, m.bytes.size());  // its size
    PutVint(f, 0x04);            // file flags: CRC-32 present
    PutVint(f, m.bytes.size());  // unpacked size
    PutVint(f, 0x20);            // attributes
    Put(f, Crc32(m.bytes), 4);   // data CRC-32
    PutVint(f, 0);               // compression: version 0, store
    PutVint(f, 0);               // host: Windows
    PutVint(f, m.name.size());
    f += m.name;
    rar += header(f) + m.bytes;
  }
  std::string end;
  PutVint(end, 5);  // end of archive
  PutVint(end, 0);
  PutVint(end, 0);
  rar += header(end);
  return rar;
}

std::string CabStored(const std::vector<StoredMember>& members) {
  constexpr std::size_t kHeader = 36, kFolder = 8;
  std::string files, data;
  std::uint32_t offset = 0;
  for (const StoredMember& m : members) {
    Put(files, m.bytes.size(), 4);
    Put(files, offset, 4);  // within the folder's uncompressed data
    Put(files, 0, 2);       // folder 0
    Put(files, kDosTime >> 16, 2);
    Put(files, kDosTime & 0xFFFF, 2);
    Put(files, 0x20, 2);  // attributes: archive
    files += m.name;
    files.push_back('\0');
    offset += static_cast<std::uint32_t>(m.bytes.size());
  }
  std::string all;
  for (const StoredMember& m : members) all += m.bytes;
  unsigned blocks = 0;
  for (std::size_t at = 0; at < all.size() || blocks == 0; at += 32768) {
    const std::string chunk = all.substr(at, 32768);
    Put(data, 0, 4);  // no checksum
    Put(data, chunk.size(), 2);
    Put(data, chunk.size(), 2);
    data += chunk;
    ++blocks;
  }
  const std::size_t files_at = kHeader + kFolder;
  const std::size_t data_at = files_at + files.size();
  std::string cab = "MSCF";
  Put(cab, 0, 4);
  Put(cab, data_at + data.size(), 4);  // size of the cabinet
  Put(cab, 0, 4);
  Put(cab, files_at, 4);
  Put(cab, 0, 4);
  Put(cab, 3, 1);  // version 1.3
  Put(cab, 1, 1);
  Put(cab, 1, 2);  // folders
  Put(cab, members.size(), 2);
  Put(cab, 0, 2);  // flags
  Put(cab, 0x1234, 2);
  Put(cab, 0, 2);
  Put(cab, data_at, 4);  // the folder's first data block
  Put(cab, blocks, 2);
  Put(cab, 0, 2);  // no compression
  return cab + files + data;
}

}  // namespace dz::testing
