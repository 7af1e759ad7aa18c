// DOS find-first mask matching, case by case.
#include "services/dos/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

TEST(Wildcard, MatchesAsDosFindFirstDid) {
  struct Case {
    std::string name;
    std::string mask;
    bool want;
  } cases[] = {
      {"CR.TXT", "CR?.TXT", true},  // "?" matches the padding blank
      {"CRX.TXT", "CR?.TXT", true},
      {"CRXY.TXT", "CR?.TXT", false},
      {"CR.TX", "CR.TX?", true},
      {"FOO.ZIP", "*.*", true},
      {"README", "*.*", true},
      {"README", "*.", true},  // "*." only names without extension
      {"FOO.ZIP", "*.", false},
      {"FOO.ZIP", "*.ZIP", true},
      {"FOO.ARJ", "*.ZIP", false},
      {"foo.zip", "*.ZIP", true},  // case does not matter
      {"FOO.ZIP", "f*.z*", true},
      {"FOO.ZIP", "F*X.ZIP", true},  // after "*" the rest of the base is ignored
      {"FOO.ZIP", "BAR*.*", false},
      {"FOO.ZIP", "FOO.ZIP   ", true},  // trailing blanks of the mask
      {"FOO.ZIP", "FOO", false},
      {"FOO", "FOO", true},
      {"FOO", "FOO.*", true},
      {"FOO.Z", "FOO.*", true},
      {"FILE_ID.DIZ", "????????.???", true},
      {"FILE_ID.DIZ", "??????.???", false},
      {"FILE_ID.DIZ", "???????.???", true},
      {"ABCDEFGH.IJK", "ABCDEFGHXYZ.IJK", true},  // the mask's base is cut at 8
      {"A.B", "", false},
      {"ALLFILES.LST", "ALL*.LST", true},
      {"ALL.LST", "ALL*.LST", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.want) << c.name << " against " << c.mask;
  }
}

}  // namespace
}  // namespace dz
