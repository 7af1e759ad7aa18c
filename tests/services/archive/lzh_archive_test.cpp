// The LZH format read from memory: libarchive's reader first, this reader's
// own headers past the member libarchive stops at.
#include "services/archive/lzh_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/archive/libarchive_reader.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

const std::string kDiz = "The tool\r\n";

TEST(LzhFormat, LibarchiveStopsAtTheAmigaMemberOfTheFixture) {
  // What the other tests rely on: without the own headers the last member is lost.
  StringByteSource source(testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz));
  MemberWishList wishes({"FILE_ID.DIZ"});
  const MemberScan scan = ScanWithLibarchive(ArchiveType::kLzh, source, wishes, 1 << 20);
  EXPECT_FALSE(scan.error.empty());
  EXPECT_FALSE(wishes.wishes()[0].chosen);
}

TEST(LzhFormat, ReadsTheMembersAfterTheMemberLibarchiveStopsAt) {
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> asked;
    std::vector<std::string> chosen;  // per wish: "stored = bytes" or "(none)"
  };
  std::string bad_crc = testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz);
  bad_crc[bad_crc.rfind("The tool")] = 'W';
  const Case cases[] = {
      {"the last member",
       testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz),
       {"FILE_ID.DIZ"},
       {"FILE_ID.DIZ = " + kDiz}},
      {"the member before the stop and the one after",
       testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz),
       {"README.TXT", "FILE_ID.DIZ"},
       {"README.TXT = first\r\n", "FILE_ID.DIZ = " + kDiz}},
      {"a member whose bytes fail their CRC", bad_crc, {"FILE_ID.DIZ"}, {"(none)"}},
      {"a name not there", testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz), {"DESC.SDI"}, {"(none)"}},
  };
  for (const Case& c : cases) {
    StringByteSource source(c.archive);
    MemberWishList wishes(c.asked);
    const MemberScan scan = LzhFormat().Scan(source, wishes, 1 << 20);
    EXPECT_TRUE(scan.undecodable.empty()) << c.what;
    std::vector<std::string> chosen;
    for (const auto& w : wishes.wishes())
      chosen.push_back(w.chosen ? w.stored_name + " = " + w.bytes : "(none)");
    EXPECT_EQ(chosen, c.chosen) << c.what;
  }
}

TEST(LzhFormat, CutsTheAmigaFileNoteOffTheName) {
  StringByteSource source(testing::AmigaNoteLzh("FILE_ID.DIZ", kDiz));
  std::vector<LzhMember> members;
  ASSERT_TRUE(ReadLzhMembers(source, members));
  std::vector<std::string> names;
  for (const LzhMember& m : members) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"README.TXT", "M\xE9moire \xE0 lire", "FILE_ID.DIZ"}));
}

}  // namespace
}  // namespace dz
