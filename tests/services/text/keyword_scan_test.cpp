#include "services/text/keyword_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace dz {
namespace {

std::set<std::uint32_t> Found(const KeywordScan& scan, std::string_view text) {
  std::vector<std::uint32_t> found;
  scan.Scan(text, found);
  return {found.begin(), found.end()};
}

TEST(KeywordScan, FindsEveryKeywordInOnePass) {
  struct Case {
    std::vector<std::string> keywords;
    const char* text;
    std::set<std::uint32_t> found;
  };
  const Case cases[] = {
      {{"HE", "SHE", "HIS", "HERS"}, "USHERS", {0, 1, 3}},
      {{"HE", "SHE", "HIS", "HERS"}, "HIS", {2}},
      {{"ABABC", "BAB"}, "ABABABC", {0, 1}},
      {{"AAA"}, "AA", {}},
      {{"AAA"}, "AAAA", {0}},
      {{"A", "A"}, "A", {0}},  // given twice: the first number
      {{"", "B"}, "AB", {1}},  // empty: never found
      {{"\xff\x01", "\x01"}, "x\xff\x01", {0, 1}},
      {{"case"}, "CASE", {}},  // bytes as they stand
      {{}, "anything", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(KeywordScan(c.keywords), c.text), c.found) << c.text;
  }
}

}  // namespace
}  // namespace dz
