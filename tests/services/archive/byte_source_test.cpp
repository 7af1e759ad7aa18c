// Reads by offset over a file and over bytes in memory, and the budget of
// bytes read that tells a reader's stop for cost from damage.
#include "services/archive/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "services/archive/archive_format.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

const std::string kBytes = "0123456789abcdef";

// The same reads over both kinds of source.
void ExpectReads(ByteSource& source) {
  struct Case {
    std::uint64_t offset;
    std::size_t n;
    ReadOutcome outcome;
    std::string bytes;
  };
  const Case cases[] = {
      {0, 4, ReadOutcome::kOk, "0123"},   {12, 4, ReadOutcome::kOk, "cdef"},
      {16, 0, ReadOutcome::kOk, ""},      {13, 4, ReadOutcome::kPastEnd, ""},
      {17, 0, ReadOutcome::kPastEnd, ""}, {~std::uint64_t{0}, 2, ReadOutcome::kPastEnd, ""},
  };
  for (const Case& c : cases) {
    std::string got(c.n, '?');
    EXPECT_EQ(source.ReadAt(c.offset, got.data(), c.n), c.outcome) << c.offset << "+" << c.n;
    if (c.outcome == ReadOutcome::kOk) {
      EXPECT_EQ(got, c.bytes);
    }
  }
  EXPECT_EQ(source.size(), kBytes.size());
  EXPECT_FALSE(source.budget_exhausted());
}

TEST(ByteSource, ReadsByOffsetOverBytesAndOverAFile) {
  StringByteSource memory(kBytes);
  ExpectReads(memory);

  testing::TempDir dir;
  testing::WriteFile(dir / "BYTES", kBytes);
  const int fd = ::open((dir / "BYTES").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileByteSource file(fd, kBytes.size());
  ExpectReads(file);
  // pread: the descriptor's own position never moves.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
}

TEST(ByteSource, AReadPastTheBudgetIsRefusedAndSaysSo) {
  StringByteSource source(kBytes);
  source.set_budget(10);
  std::string got;
  EXPECT_TRUE(source.Read(0, 6, got));
  EXPECT_EQ(got, "012345");
  EXPECT_EQ(source.consumed(), 6u);
  // Past the end is damage, not cost, and costs nothing.
  EXPECT_EQ(source.ReadAt(14, got.data(), 4), ReadOutcome::kPastEnd);
  EXPECT_FALSE(source.budget_exhausted());
  EXPECT_EQ(source.ReadAt(6, got.data(), 5), ReadOutcome::kBudgetExhausted);
  EXPECT_TRUE(source.budget_exhausted());
  EXPECT_EQ(source.ReadAt(6, got.data(), 4), ReadOutcome::kOk);
  EXPECT_EQ(source.consumed(), 10u);
}

// Bytes that no packer makes smaller.
std::string Noise(std::size_t n) {
  std::string out;
  std::uint32_t seed = 12345;
  while (out.size() < n) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(seed >> 24));
  }
  return out;
}

// Every format stops at the budget, and the source tells why.
TEST(ByteSource, EveryFormatsScanStopsAtTheBudget) {
  const std::string diz = Noise(20000);
  testing::TempDir dir;
  testing::MakeZip(dir / "A.ZIP", {{"README.TXT", "r"}, {"FILE_ID.DIZ", diz}});
  struct Case {
    ArchiveType type;
    std::string archive;
  };
  const Case cases[] = {
      {ArchiveType::kZip, testing::ReadFile(dir / "A.ZIP")},
      {ArchiveType::kArj, testing::StoredArj({{"README.TXT", "r"}, {"FILE_ID.DIZ", diz}})},
      {ArchiveType::kLzh, testing::Level2Lzh({{"", "README.TXT", "r"}, {"", "FILE_ID.DIZ", diz}})},
  };
  for (const Case& c : cases) {
    // With room enough the member is read; with a fifth of it, it is not.
    for (const std::uint64_t budget : {ByteSource::kNoBudget, std::uint64_t{4000}}) {
      StringByteSource source(c.archive);
      source.set_budget(budget);
      MemberWishList wishes({"FILE_ID.DIZ"});
      (void)FormatFor(c.type)->Scan(source, wishes, 1 << 20);
      const bool enough = budget == ByteSource::kNoBudget;
      EXPECT_EQ(wishes.wishes()[0].chosen, enough) << static_cast<int>(c.type);
      if (enough) {
        EXPECT_EQ(wishes.wishes()[0].bytes, diz);
      }
      EXPECT_EQ(source.budget_exhausted(), !enough) << static_cast<int>(c.type);
      EXPECT_LE(source.consumed(), budget);
    }
  }
}

}  // namespace
}  // namespace dz
