// Every format read in-process stops where the upload's budget ends: ARJ,
// LZH and the TAR family (libarchive), over real archives, with a budget of
// a few members or an expired deadline; with room to spare the same
// archives give their last member.
#include "services/archive/decode_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/archive/archive_format.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/modern_archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

struct Archive {
  const char* what;
  ArchiveType type;
  std::string bytes;  // five members, FILE_ID.DIZ the last
};

std::vector<Archive> Archives() {
  std::vector<std::pair<std::string, std::string>> arj;
  std::vector<std::tuple<std::string, std::string, std::string>> lzh;
  std::vector<testing::ZipMember> tar;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "FILE_ID.DIZ"}) {
    arj.emplace_back(name, std::string("bytes of ") + name);
    lzh.emplace_back("", name, std::string("bytes of ") + name);
    tar.push_back({name, std::string("bytes of ") + name});
  }
  testing::TempDir dir;
  testing::MakeWithLibarchive(dir.path() / "T.TGZ", testing::WrittenFormat::kTarGz, tar);
  return {{"ARJ", ArchiveType::kArj, testing::StoredArj(arj)},
          {"LZH", ArchiveType::kLzh, testing::Level2Lzh(lzh)},
          {"TAR.GZ", ArchiveType::kTar, testing::ReadFile(dir.path() / "T.TGZ")}};
}

TEST(DecodeBudget, EveryInProcessFormatStopsWhereTheBudgetEnds) {
  struct Limit {
    const char* what;
    std::function<void(DecodeLimits&)> set;
    DecodeLimit met;
  } limits[] = {
      {"room to spare", [](DecodeLimits&) {}, DecodeLimit::kNone},
      {"three members", [](DecodeLimits& l) { l.members = 3; }, DecodeLimit::kMembers},
      {"the deadline passed",
       [](DecodeLimits& l) { l.deadline = DecodeClock::now() - std::chrono::seconds(1); },
       DecodeLimit::kTime},
  };
  for (const Archive& a : Archives()) {
    for (const Limit& limit : limits) {
      SCOPED_TRACE(std::string(a.what) + ", " + limit.what);
      DecodeLimits l;
      limit.set(l);
      DecodeBudget budget(l);
      StringByteSource source(a.bytes);
      source.set_decode_budget(&budget);
      MemberWishList wishes({"FILE_ID.DIZ"});
      const MemberScan scan = FormatFor(a.type)->Scan(source, wishes, 1 << 20);
      const DecodeLimit met = scan.limit != DecodeLimit::kNone ? scan.limit : budget.met();
      EXPECT_EQ(met, limit.met);
      EXPECT_EQ(wishes.wishes()[0].chosen, limit.met == DecodeLimit::kNone);
    }
  }
}

TEST(DecodeBudget, EachLimitIsNamedInTheLogLinesWords) {
  DecodeLimits l = DecodeLimits::For(1000, DecodeClock::now(), 5);
  const struct {
    DecodeLimit limit;
    const char* words;
  } cases[] = {
      {DecodeLimit::kTime, "TIME LIMIT OF 5 SECONDS"},
      {DecodeLimit::kMemory, "NEEDS MORE THAN 40 MB OF MEMORY"},
      {DecodeLimit::kRead, "MORE THAN 64 MB READ"},
      {DecodeLimit::kUnpacked, "MORE THAN 256 MB UNPACKED"},
      {DecodeLimit::kNesting, "PACKED MORE THAN 4 TIMES OVER"},
      {DecodeLimit::kMembers, "MORE THAN 100000 MEMBERS"},
      {DecodeLimit::kOverlap, "MEMBERS SHARE THEIR BYTES"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeLimit(c.limit, l), c.words);
  // A large upload may read and unpack in proportion to its size.
  const DecodeLimits big = DecodeLimits::For(std::uint64_t{100} << 20, DecodeClock::now(), 5);
  EXPECT_EQ(DescribeLimit(DecodeLimit::kRead, big), "MORE THAN 400 MB READ");
  EXPECT_EQ(DescribeLimit(DecodeLimit::kUnpacked, big), "MORE THAN 1600 MB UNPACKED");
}

}  // namespace
}  // namespace dz
