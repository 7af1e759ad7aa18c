#include "tests/testing/archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "services/archive/crc32.h"
#include "services/archive/little_endian.h"
#include "services/archive/lzh_archive.h"
#include "services/command/helper_process.h"
#include "tests/testing/test_support.h"

namespace dz::testing {

void MakeZip(const std::filesystem::path& archive, const std::vector<ZipMember>& members) {
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& m : members) {
    zip_int64_t index;
    if (m.kind == ZipMember::Kind::kDirectory) {
      index = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* src = zip_source_buffer(za, m.bytes.data(), m.bytes.size(), 0);
      index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(za));
    if (m.kind == ZipMember::Kind::kSymlink) {
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

namespace {

// Bits packed low first, as the early ZIP methods read them.
class LowFirstBits {
 public:
  void Put(std::uint32_t value, int count) {
    acc_ |= static_cast<std::uint64_t>(value) << bits_;
    bits_ += count;
    while (bits_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  std::string Finish() {
    if (bits_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
    bits_ = 0;
    acc_ = 0;
    return out_;
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

std::string ZipOfPacked(const std::string& name, const std::string& bytes, int method,
                        const std::string& packed);

}  // namespace

std::string ShrunkZip(const std::string& name, const std::string& bytes) {
  // Every byte as a 9-bit literal code: a valid shrink stream (the decoder
  // builds its table from the codes; the encoder need not use it).
  LowFirstBits bits;
  for (unsigned char b : bytes) bits.Put(b, 9);
  return ZipOfPacked(name, bytes, 1, bits.Finish());
}

std::string ImplodedZip(const std::string& name, const std::string& bytes) {
  // Two Shannon-Fano trees (lengths and distances, 64 codes of 6 bits each,
  // 16 to a byte), no literal tree, 4K window; then every byte as a literal:
  // a 1 bit and its 8 bits.
  LowFirstBits bits;
  for (int tree = 0; tree < 2; ++tree) {
    bits.bytes().push_back(3);
    for (int i = 0; i < 4; ++i) bits.bytes().push_back(static_cast<char>(0xF5));
  }
  for (unsigned char b : bytes) {
    bits.Put(1, 1);
    bits.Put(b, 8);
  }
  return ZipOfPacked(name, bytes, 6, bits.Finish());
}

namespace {

std::string ZipOfPacked(const std::string& name, const std::string& bytes, int method,
                        const std::string& packed) {
  const std::uint32_t crc = Crc32(bytes);
  const std::uint32_t dos_time = (12u << 11), dos_date = ((1994u - 1980u) << 9) | (3u << 5) | 7u;
  std::string zip;
  Put32(zip, 0x04034b50);
  Put16(zip, 10);  // version needed
  Put16(zip, 0);   // flags
  Put16(zip, static_cast<std::uint32_t>(method));
  Put16(zip, dos_time);
  Put16(zip, dos_date);
  Put32(zip, crc);
  Put32(zip, static_cast<std::uint32_t>(packed.size()));
  Put32(zip, static_cast<std::uint32_t>(bytes.size()));
  Put16(zip, static_cast<std::uint32_t>(name.size()));
  Put16(zip, 0);
  zip += name;
  zip += packed;
  const std::uint32_t central = static_cast<std::uint32_t>(zip.size());
  Put32(zip, 0x02014b50);
  Put16(zip, 10);  // made by: DOS, 1.0
  Put16(zip, 10);
  Put16(zip, 0);
  Put16(zip, static_cast<std::uint32_t>(method));
  Put16(zip, dos_time);
  Put16(zip, dos_date);
  Put32(zip, crc);
  Put32(zip, static_cast<std::uint32_t>(packed.size()));
  Put32(zip, static_cast<std::uint32_t>(bytes.size()));
  Put16(zip, static_cast<std::uint32_t>(name.size()));
  Put16(zip, 0);  // extra
  Put16(zip, 0);  // comment
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0x20);
  Put32(zip, 0);  // local header offset
  zip += name;
  const std::uint32_t central_size = static_cast<std::uint32_t>(zip.size()) - central;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, central_size);
  Put32(zip, central);
  Put16(zip, 0);
  return zip;
}

}  // namespace

std::string ArjProgram() {
  static const std::string arj = dz::FindOnPath("arj");
  return arj;
}

void MakeArj(const std::filesystem::path& archive,
             const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& switches, const std::vector<std::string>& patterns) {
  TempDir stage;
  for (const auto& [name, bytes] : files) {
    auto p = stage / name;
    if (name.ends_with("/")) {
      std::filesystem::create_directories(p);
      continue;
    }
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p, bytes);
  }
  std::vector<std::string> argv = {ArjProgram(), "a"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  argv.push_back(std::filesystem::absolute(archive).string());
  argv.insert(argv.end(), patterns.begin(), patterns.end());
  ProgramResult r = RunProgram(argv, stage.str());
  if (r.exit_code != 0) throw std::runtime_error("arj a failed: " + r.out + r.err);
}

namespace {

// A header block as the ARJ format lays it out: id, size, the basic header,
// its CRC-32, no extended header.
std::string ArjHeader(std::uint8_t type, std::string_view name, std::string_view bytes) {
  std::string b;
  b += {30, 11, 1, 0, 0, 0, static_cast<char>(type), 0};
  Put32(b, 0x2A4E6000u);  // 2001-02-14
  Put32(b, static_cast<std::uint32_t>(bytes.size()));
  Put32(b, static_cast<std::uint32_t>(bytes.size()));
  Put32(b, type == 2 ? 0 : Crc32(bytes));
  Put32(b, 0x00200000u);  // attributes
  Put16(b, 0);
  b += name;
  b += std::string(2, '\0');
  std::string block = "\x60\xEA";
  Put16(block, static_cast<std::uint32_t>(b.size()));
  block += b;
  Put32(block, Crc32(b));
  Put16(block, 0);
  return block;
}

}  // namespace

std::string StoredArj(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = ArjHeader(2, "HANDMADE.ARJ", "");
  for (const auto& [name, bytes] : members) out += ArjHeader(0, name, bytes) + bytes;
  return out + std::string("\x60\xEA\0\0", 4);
}

std::string Level2Lzh(
    const std::vector<std::tuple<std::string, std::string, std::string>>& members) {
  std::string out;
  for (const auto& [dir, name, bytes] : members) {
    std::uint16_t crc = 0;
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    std::vector<std::string> exts;
    std::string e(3, '\0');  // the header's own CRC, filled in below
    exts.push_back(e);
    e.clear();
    e.push_back(0x01);
    e += name;
    exts.push_back(e);
    if (!dir.empty()) {
      e.clear();
      e.push_back(0x02);
      for (char c : dir) e.push_back(c == '/' ? static_cast<char>(0xFF) : c);
      e.push_back(static_cast<char>(0xFF));
      exts.push_back(e);
    }
    std::string header;
    header += "-lh0-";
    Put32(header, static_cast<std::uint32_t>(bytes.size()));
    Put32(header, static_cast<std::uint32_t>(bytes.size()));
    Put32(header, 773000000u);  // unix time
    header.push_back(0x20);
    header.push_back(2);  // level
    Put16(header, crc);
    header.push_back('U');
    // Each extended header: type, data, size of the next one.
    std::string chain;
    Put16(chain, static_cast<std::uint32_t>(exts[0].size() + 2));
    for (std::size_t i = 0; i < exts.size(); ++i) {
      chain += exts[i];
      Put16(chain, i + 1 < exts.size() ? static_cast<std::uint32_t>(exts[i + 1].size() + 2) : 0);
    }
    std::string member;
    Put16(member, static_cast<std::uint32_t>(2 + header.size() + chain.size()));
    member += header;
    member += chain;
    // CRC-16 of the whole header, taken with its own field still zero.
    std::uint16_t hcrc = 0;
    for (unsigned char b : member) {
      hcrc ^= b;
      for (int k = 0; k < 8; ++k)
        hcrc = (hcrc & 1) ? static_cast<std::uint16_t>((hcrc >> 1) ^ 0xA001) : hcrc >> 1;
    }
    member[2 + header.size() + 2 + 1] = static_cast<char>(hcrc & 0xFF);
    member[2 + header.size() + 2 + 2] = static_cast<char>(hcrc >> 8);
    member += bytes;
    out += member;
  }
  out.push_back(0);
  return out;
}

namespace {

// The adaptive Huffman coder of LHarc 1.x: 314 symbols (256 literals and 58
// match lengths) in a tree that is rebalanced after every symbol.
class AdaptiveHuffman {
 public:
  static constexpr int kSymbols = 314;
  static constexpr int kTable = kSymbols * 2 - 1;
  static constexpr int kRoot = kTable - 1;

  AdaptiveHuffman() : freq_(kTable + 1), parent_(kTable + kSymbols), son_(kTable) {
    for (int i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + kTable;
      parent_[i + kTable] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[kTable] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  // The code of `symbol`, root first.
  std::vector<bool> Encode(int symbol) {
    std::vector<bool> bits;
    int k = parent_[symbol + kTable];
    do {
      bits.push_back(k & 1);
    } while ((k = parent_[k]) != kRoot);
    std::reverse(bits.begin(), bits.end());
    Update(symbol);
    return bits;
  }

 private:
  void Update(int symbol) {
    int c = parent_[symbol + kTable];
    do {
      unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        int i = son_[c];
        parent_[i] = l;
        if (i < kTable) parent_[i + 1] = l;
        int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < kTable) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = parent_[c]) != 0);
  }

  std::vector<unsigned> freq_;
  std::vector<int> parent_, son_;
};

}  // namespace

std::string AmigaNoteLzh(const std::string& last_name, const std::string& last_bytes) {
  constexpr std::uint32_t kTime = (23u << 25) | (1u << 21) | (28u << 16);
  const auto stored = [](std::string_view name, std::string_view bytes) {
    return LzhLevel0Header("-lh0-", name, static_cast<std::uint32_t>(bytes.size()),
                           static_cast<std::uint32_t>(bytes.size()), LzhCrc16(bytes), kTime) +
           std::string(bytes);
  };
  // Level 1, written on an Amiga ('A'): the name in Latin-1, the file note
  // after it behind a NUL, as Amiga archivers keep it.
  const std::string name = std::string("M\xE9moire \xE0 lire") + '\0' + "Une note Amiga";
  const std::string middle = "middle\r\n";
  std::string body = "-lh0-";
  Put32(body, static_cast<std::uint32_t>(middle.size()));
  Put32(body, static_cast<std::uint32_t>(middle.size()));
  Put32(body, kTime);
  body.push_back(0x20);
  body.push_back(1);  // header level
  body.push_back(static_cast<char>(name.size()));
  body += name;
  Put16(body, LzhCrc16(middle));
  body.push_back('A');
  Put16(body, 0);  // no extended header
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  std::string out = stored("README.TXT", "first\r\n");
  out.push_back(static_cast<char>(body.size()));
  out.push_back(static_cast<char>(sum & 0xFF));
  out += body + middle + stored(last_name, last_bytes);
  out.push_back(0);
  return out;
}

std::string Lh1Lzh(const std::string& name, const std::string& bytes) {
  AdaptiveHuffman huffman;
  std::string packed;
  unsigned acc = 0;
  int count = 0;
  for (unsigned char b : bytes) {
    for (bool bit : huffman.Encode(b)) {
      acc = (acc << 1) | (bit ? 1u : 0u);
      if (++count == 8) {
        packed.push_back(static_cast<char>(acc));
        acc = 0;
        count = 0;
      }
    }
  }
  if (count > 0) packed.push_back(static_cast<char>(acc << (8 - count)));

  // 1994-03-07 as a DOS date; the header is the writer's own, the packing ours.
  std::string out = LzhLevel0Header("-lh1-", name, static_cast<std::uint32_t>(packed.size()),
                                    static_cast<std::uint32_t>(bytes.size()), LzhCrc16(bytes),
                                    (14u << 25) | (3u << 21) | (7u << 16));
  out += packed;
  out.push_back(0);
  return out;
}

CurrentDir::CurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

CurrentDir::~CurrentDir() {
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

std::map<std::string, std::string> ReadArchiveMembers(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      std::string bytes;
      std::array<char, 8192> buf;
      la_ssize_t n;
      while ((n = archive_read_data(a, buf.data(), buf.size())) > 0)
        bytes.append(buf.data(), static_cast<std::size_t>(n));
      out[archive_entry_pathname(e)] = bytes;
    }
  }
  archive_read_free(a);
  return out;
}

}  // namespace dz::testing
