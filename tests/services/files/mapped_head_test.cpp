#include "services/files/mapped_head.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

TEST(MappedHead, SeesOtherWritersAndSurvivesAFileCutShort) {
  testing::TempDir dir;
  const std::string path = (dir / "FILE").string();
  testing::WriteFile(path, std::string(200, 'a'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  MappedHead head;
  ASSERT_TRUE(head.Map(fd, 100).ok());
  char got[4] = {};
  ASSERT_TRUE(head.Read(24, got, 4));
  EXPECT_EQ(std::string(got, 4), "aaaa");

  // Another writer, through a descriptor of its own.
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(writer, "WXYZ", 4, 24), 4);
  ASSERT_TRUE(head.Read(24, got, 4));
  EXPECT_EQ(std::string(got, 4), "WXYZ");

  // Cut to nothing, the bytes are gone: a failed read, not SIGBUS.
  ASSERT_EQ(::ftruncate(writer, 0), 0);
  EXPECT_FALSE(head.Read(24, got, 4));
  // Written again, they are there again.
  ASSERT_EQ(::pwrite(writer, std::string(100, 'b').data(), 100, 0), 100);
  ASSERT_TRUE(head.Read(24, got, 4));
  EXPECT_EQ(std::string(got, 4), "bbbb");

  EXPECT_FALSE(head.Read(98, got, 4)) << "past the mapping";
  head.Unmap();
  EXPECT_FALSE(head.Read(0, got, 1));
  ::close(writer);
  ::close(fd);
}

}  // namespace
}  // namespace dz
