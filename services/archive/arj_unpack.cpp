#include "services/archive/arj_unpack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace dz {

long MemoryPackedInput::Read(unsigned char* buf, std::size_t n) {
  n = std::min(n, left_);
  std::memcpy(buf, data_, n);
  data_ += n;
  left_ -= n;
  return static_cast<long>(n);
}

namespace {

constexpr int kMaxCodeLength = 16;
// Zero bytes a stream may ask for past its end before it counts as cut short.
constexpr std::size_t kOverrunAllowed = 4;

// Bits of the packed stream, the first bit of each byte first.
class BitReader {
 public:
  explicit BitReader(PackedInput& in) : in_(in) {}

  // The next `n` bits (at most 16) as a number, the first bit highest.
  std::uint32_t Get(int n) {
    while (count_ < n) {
      bits_ = (bits_ << 8) | NextByte();
      count_ += 8;
    }
    count_ -= n;
    return static_cast<std::uint32_t>(bits_ >> count_) & ((1u << n) - 1);
  }
  bool Bit() { return Get(1) != 0; }
  bool failed() const { return failed_ || overrun_ > kOverrunAllowed; }

 private:
  std::uint32_t NextByte() {
    if (pos_ == len_) {
      long got = failed_ || ended_ ? 0 : in_.Read(buf_.data(), buf_.size());
      if (got < 0) failed_ = true;
      if (got <= 0) {
        ended_ = true;
        ++overrun_;
        return 0;
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
    }
    return buf_[pos_++];
  }

  PackedInput& in_;
  std::array<unsigned char, 16384> buf_{};
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  bool ended_ = false, failed_ = false;
  std::size_t overrun_ = 0;
};

// A canonical prefix code: shorter codes first, equal lengths in symbol
// order. A table of one symbol and no bits stands for a block that uses a
// single symbol.
class PrefixCode {
 public:
  void SetSingle(int symbol) { single_ = symbol; }

  // False when the lengths ask for more codes than there are.
  bool Build(const std::uint8_t* lengths, int n) {
    single_ = -1;
    count_.fill(0);
    for (int s = 0; s < n; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      left = (left << 1) - count_[len];
      if (left < 0) return false;
    }
    std::array<int, kMaxCodeLength + 2> next{};
    for (int len = 1; len <= kMaxCodeLength; ++len) next[len + 1] = next[len] + count_[len];
    symbols_.assign(static_cast<std::size_t>(next[kMaxCodeLength + 1]), 0);
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbols_[static_cast<std::size_t>(next[lengths[s]]++)] = s;
    }
    return true;
  }

  // The next symbol, or -1 when the bits match no code.
  int Decode(BitReader& r) const {
    if (single_ >= 0) return single_;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
      code |= r.Bit() ? 1 : 0;
      const int n = count_[len];
      if (code - first < n) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<int, kMaxCodeLength + 1> count_{};
  std::vector<int> symbols_;
  int single_ = -1;
};

Status Damaged(std::string text) { return Status::Error(err::kLayoutMismatch, std::move(text)); }

// Copies `length` bytes from `distance` + 1 back, up to `want` in all.
bool CopyBack(std::string& out, std::uint32_t distance, std::uint32_t length, std::size_t want) {
  if (distance >= out.size()) return false;
  std::size_t from = out.size() - distance - 1;
  std::size_t n = std::min<std::size_t>(length, want - out.size());
  // Byte by byte: the source may overlap what is being written.
  for (std::size_t k = 0; k < n; ++k) out.push_back(out[from + k]);
  return true;
}

// Methods 1 to 3.
class HuffmanUnpacker {
 public:
  explicit HuffmanUnpacker(BitReader& r) : r_(r) {}

  Status Run(std::string& out, std::size_t want) {
    std::uint32_t block_left = 0;
    while (out.size() < want) {
      if (block_left == 0) {
        block_left = r_.Get(16);
        // A count of 0 stands for 65536, as 16 bits cannot hold it.
        if (block_left == 0) block_left = 65536;
        if (!ReadSmallCode(kNT, kTBits, 3, lengths_code_) || !ReadLiteralCode() ||
            !ReadSmallCode(kNP, kPBits, -1, distance_code_)) {
          return Damaged("bad code table");
        }
      }
      --block_left;
      const int c = literal_code_.Decode(r_);
      if (c < 0) return Damaged("bad code");
      if (c < 256) {
        out.push_back(static_cast<char>(c));
      } else {
        const auto length = static_cast<std::uint32_t>(c - 256 + kMinMatch);
        const int d = distance_code_.Decode(r_);
        if (d < 0) return Damaged("bad code");
        std::uint32_t distance = d == 0 ? 0 : (1u << (d - 1)) + r_.Get(d - 1);
        if (!CopyBack(out, distance, length, want)) return Damaged("bad distance");
      }
      if (r_.failed()) return Damaged("packed data cut short");
    }
    return Status::Ok();
  }

 private:
  static constexpr int kMinMatch = 3;
  static constexpr int kNC = 256 + 256 - kMinMatch + 1;  // literals, then lengths 3..256
  static constexpr int kNP = 17;                         // distance classes
  static constexpr int kNT = 19;                         // codes of the length code
  static constexpr int kCBits = 9, kPBits = 5, kTBits = 5;

  // The code of the literal code's lengths, or the distance code: `n_bits`
  // for the count, lengths of 3 bits (7 followed by a run of ones for more),
  // after the `zeros_after`th length a 2-bit count of zero lengths.
  bool ReadSmallCode(int n_max, int n_bits, int zeros_after, PrefixCode& code) {
    const int n = static_cast<int>(r_.Get(n_bits));
    if (n == 0) {
      const int only = static_cast<int>(r_.Get(n_bits));
      if (only >= n_max) return false;
      code.SetSingle(only);
      return true;
    }
    if (n > n_max) return false;
    std::array<std::uint8_t, kNT> lengths{};
    int i = 0;
    while (i < n) {
      int len = static_cast<int>(r_.Get(3));
      if (len == 7) {
        while (r_.Bit()) {
          if (++len > kMaxCodeLength) return false;
        }
      }
      lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(len);
      if (i == zeros_after) {
        const int zeros = static_cast<int>(r_.Get(2));
        if (i + zeros > n_max) return false;
        i += zeros;
      }
    }
    return code.Build(lengths.data(), n_max);
  }

  bool ReadLiteralCode() {
    const int n = static_cast<int>(r_.Get(kCBits));
    if (n == 0) {
      const int only = static_cast<int>(r_.Get(kCBits));
      if (only >= kNC) return false;
      literal_code_.SetSingle(only);
      return true;
    }
    if (n > kNC) return false;
    std::array<std::uint8_t, kNC> lengths{};
    int i = 0;
    while (i < n) {
      const int c = lengths_code_.Decode(r_);
      if (c < 0) return false;
      if (c <= 2) {
        const int zeros = c == 0   ? 1
                          : c == 1 ? static_cast<int>(r_.Get(4)) + 3
                                   : static_cast<int>(r_.Get(kCBits)) + 20;
        if (i + zeros > kNC) return false;
        i += zeros;
      } else {
        lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(c - 2);
      }
    }
    return literal_code_.Build(lengths.data(), kNC);
  }

  BitReader& r_;
  PrefixCode lengths_code_, literal_code_, distance_code_;
};

// Method 4: `width` ones (at most `max_width` - `min_width`) end by a zero
// unless all are there, then `width` + `min_width` bits more.
std::uint32_t UnaryPrefixed(BitReader& r, int min_width, int max_width) {
  std::uint32_t base = 0, step = 1u << min_width;
  int width = min_width;
  while (width < max_width && r.Bit()) {
    base += step;
    step <<= 1;
    ++width;
  }
  return base + (width == 0 ? 0 : r.Get(width));
}

Status UnpackFastest(BitReader& r, std::string& out, std::size_t want) {
  while (out.size() < want) {
    const std::uint32_t c = UnaryPrefixed(r, 0, 7);
    if (c == 0) {
      out.push_back(static_cast<char>(r.Get(8)));
    } else {
      const std::uint32_t length = c - 1 + 3;
      const std::uint32_t distance = UnaryPrefixed(r, 9, 13);
      if (!CopyBack(out, distance, length, want)) return Damaged("bad distance");
    }
    if (r.failed()) return Damaged("packed data cut short");
  }
  return Status::Ok();
}

}  // namespace

Status UnpackArj(int method, PackedInput& in, std::uint32_t original_size, std::size_t limit,
                 std::string& out) {
  out.clear();
  const std::size_t want = std::min<std::size_t>(original_size, limit);
  if (method < 1 || method > 4) return Damaged("unknown packing method " + std::to_string(method));
  out.reserve(want);
  BitReader r(in);
  if (method == 4) return UnpackFastest(r, out, want);
  return HuffmanUnpacker(r).Run(out, want);
}

}  // namespace dz
