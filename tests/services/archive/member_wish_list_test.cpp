// Which stored member fills a requested name, as every format's reader
// offers its members in archive order.
#include "services/archive/member_wish_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

struct Case {
  const char* what;
  std::vector<std::string> offered;  // stored names, in archive order
  std::string chosen;                // "" for none
};

TEST(MemberWishList, ChoosesTheShallowestMemberAndTheFirstAmongEquals) {
  const Case cases[] = {
      {"the root wins over a folder", {"A/FILE_ID.DIZ", "FILE_ID.DIZ"}, "FILE_ID.DIZ"},
      {"the root wins when first", {"FILE_ID.DIZ", "A/FILE_ID.DIZ"}, "FILE_ID.DIZ"},
      {"one folder down wins over two", {"A/B/FILE_ID.DIZ", "A/FILE_ID.DIZ"}, "A/FILE_ID.DIZ"},
      {"first among equals",
       {"B/B/FILE_ID.DIZ", "A/FILE_ID.DIZ", "C/FILE_ID.DIZ"},
       "A/FILE_ID.DIZ"},
      {"DOS separators count", {"A\\B\\FILE_ID.DIZ", "C\\FILE_ID.DIZ"}, "C\\FILE_ID.DIZ"},
      {"a leading ./ is the root", {"A/FILE_ID.DIZ", "./file_id.diz"}, "./file_id.diz"},
      {"case is ignored", {"x/File_Id.Diz"}, "x/File_Id.Diz"},
      {"other names are not taken", {"A/FILE_ID.TXT", "FILE_ID.DIZ.BAK"}, ""},
  };
  for (const Case& c : cases) {
    MemberWishList wishes({"FILE_ID.DIZ"});
    for (const std::string& name : c.offered) {
      const int wish = wishes.Consider(name, true);
      if (wish >= 0) wishes.Choose(wish, name, "bytes of " + name);
    }
    const auto& w = wishes.wishes().at(0);
    EXPECT_EQ(w.chosen ? w.stored_name : "", c.chosen) << c.what;
    if (w.chosen) {
      EXPECT_EQ(w.bytes, "bytes of " + c.chosen) << c.what;
    }
    EXPECT_EQ(wishes.Complete(), w.at_root()) << c.what;
  }
}

TEST(MemberWishList, TakesNoLinkOrDirectoryWhateverItsName) {
  MemberWishList wishes({"FILE_ID.DIZ"});
  EXPECT_EQ(wishes.Consider("FILE_ID.DIZ", false), -1);
  EXPECT_EQ(wishes.Consider("A/FILE_ID.DIZ", true), 0);
}

}  // namespace
}  // namespace dz
