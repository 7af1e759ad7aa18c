#include "shell/options.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(Options, TakesTheOptionsOutAndLeavesTheCommandWordsInOrder) {
  ParsedOptions p = ParseOptions({"D=/srv/up", "--config", "board.ini", "INT", "--timestamps",
                                  "--log=/var/log/dz.log", "E=FILES.DIR"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.config_file, "board.ini");
  EXPECT_EQ(p.options.log_file, "/var/log/dz.log");
  EXPECT_TRUE(p.options.timestamps);
  EXPECT_EQ(p.options.words, (std::vector<std::string>{"D=/srv/up", "INT", "E=FILES.DIR"}));
}

TEST(Options, AfterTwoDashesEveryWordIsACommandWord) {
  ParsedOptions p = ParseOptions({"--timestamps", "--", "-x", "--log"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.words, (std::vector<std::string>{"-x", "--log"}));
  EXPECT_FALSE(p.options.log_file.has_value());
}

TEST(Options, RefusesWhatItDoesNotUnderstand) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--dry-runx"}, "unknown option --dry-runx"},
      {{"D=/x", "-x"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"--CONFIG", "a"}, "unknown option --CONFIG"},
      {{"--config"}, "--config needs a file name"},
      {{"--log="}, "--log needs a file name"},
      {{"--config", "a", "--config=b"}, "--config is given twice"},
      {{"--timestamps=yes"}, "--timestamps takes no value"},
      {{"--timestamps", "--timestamps"}, "--timestamps is given twice"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(ParseOptions(c.args).error, c.error) << shown;
  }
}

TEST(Options, LeavesDosWordsAlone) {
  ParsedOptions p = ParseOptions({"/?", "INT=YES", "D=-odd-", "GONE=--a~b"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.words, (std::vector<std::string>{"/?", "INT=YES", "D=-odd-", "GONE=--a~b"}));
}

}  // namespace
}  // namespace dz
