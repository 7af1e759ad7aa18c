// The compression layers taken off in this process, over real streams that
// zlib, bzip2 and liblzma write: each layer and their concatenations give
// back the bytes inside, and each limit of the budget ends the reading with
// its name while damage ends it without one.
#include "services/archive/unpacked_stream.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace dz {
namespace {

std::string Gzip(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Bzip2(const std::string& in) {
  std::string out(in.size() + in.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(in.data()),
                           static_cast<unsigned>(in.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

// xz at preset 6 (an 8 MiB dictionary), or the older lzma format.
std::string Lzma(const std::string& in, bool xz) {
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  const lzma_ret ready =
      xz ? lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC32) : lzma_alone_encoder(&s, &options);
  EXPECT_EQ(ready, LZMA_OK);
  std::string out(in.size() + 4096, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
  }
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

std::string Xz(const std::string& in) { return Lzma(in, true); }
std::string LzmaAlone(const std::string& in) { return Lzma(in, false); }

struct Read {
  std::string bytes;
  bool failed = false;
  int layers = 0;
  DecodeLimit met = DecodeLimit::kNone;
};

Read ReadThrough(const std::string& file_bytes, DecodeLimits limits = {}) {
  StringByteSource source(file_bytes);
  DecodeBudget budget(limits);
  source.set_decode_budget(&budget);
  Read r;
  UnpackedInput in = UnpackLayers(source, budget);
  r.layers = in.layers;
  if (!in.stream) {
    // No layer: the source is read as it is.
    r.failed = !source.Read(0, file_bytes.size(), r.bytes);
  } else {
    char buf[4096];
    for (;;) {
      const std::int64_t n = in.stream->Read(buf, sizeof buf);
      if (n < 0) r.failed = true;
      if (n <= 0) break;
      r.bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  r.met = budget.met();
  return r;
}

const std::string kTar = [] {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + " of the archive\n";
  return s;
}();

TEST(UnpackedStream, EveryLayerAndEveryConcatenationGivesTheBytesInside) {
  struct Case {
    const char* what;
    std::string file;
    std::string inside;
    int layers;
  };
  const std::string a = kTar.substr(0, 1000), b = kTar.substr(1000);
  const std::vector<Case> cases = {
      {"plain", kTar, kTar, 0},
      {"gzip", Gzip(kTar), kTar, 1},
      {"two gzip members", Gzip(a) + Gzip(b), kTar, 1},
      {"bzip2", Bzip2(kTar), kTar, 1},
      {"two bzip2 streams", Bzip2(a) + Bzip2(b), kTar, 1},
      {"xz", Xz(kTar), kTar, 1},
      {"lzma", LzmaAlone(kTar), kTar, 1},
      {"gzip inside xz", Xz(Gzip(kTar)), kTar, 2},
      {"gzip then plain bytes", Gzip(a) + std::string(512, '\0'), a, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadThrough(c.file);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.met, DecodeLimit::kNone);
    EXPECT_EQ(r.layers, c.layers);
    EXPECT_EQ(r.bytes, c.inside);
  }
}

TEST(UnpackedStream, EachLimitEndsTheReadingAndIsNamedDamageIsNot) {
  std::string five = kTar;
  for (int i = 0; i < 5; ++i) five = Gzip(five);
  const std::string zeros = Gzip(std::string(std::size_t{2} << 20, '\0'));
  const std::string gz = Gzip(kTar);
  struct Case {
    const char* what;
    std::string file;
    std::function<void(DecodeLimits&)> limit;
    DecodeLimit met;
  };
  const std::vector<Case> cases = {
      {"five layers, four allowed", five, [](DecodeLimits&) {}, DecodeLimit::kNesting},
      {"2 MiB unpacked, 1 MiB allowed", zeros,
       [](DecodeLimits& l) { l.unpacked = std::uint64_t{1} << 20; }, DecodeLimit::kUnpacked},
      {"an 8 MiB dictionary, 1 MiB of memory", Xz(kTar),
       [](DecodeLimits& l) { l.memory = std::uint64_t{1} << 20; }, DecodeLimit::kMemory},
      {"more read than allowed", kTar, [](DecodeLimits& l) { l.read = 1000; }, DecodeLimit::kRead},
      {"the deadline passed", gz,
       [](DecodeLimits& l) { l.deadline = DecodeClock::now() - std::chrono::seconds(1); },
       DecodeLimit::kTime},
      {"gzip cut short", gz.substr(0, gz.size() / 2), [](DecodeLimits&) {}, DecodeLimit::kNone},
      {"bzip2 cut short", Bzip2(kTar).substr(0, 200), [](DecodeLimits&) {}, DecodeLimit::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeLimits limits;
    c.limit(limits);
    const Read r = ReadThrough(c.file, limits);
    EXPECT_EQ(r.met, c.met);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.bytes, kTar);
  }
}

}  // namespace
}  // namespace dz
