// Which stored member fills a requested name, whatever the archive format:
// its base name equal ignoring case, regular members only, and of several
// the shallowest (a member at the archive's root before one in a folder, one
// folder down before two; the first in archive order among equals). Pure
// logic on names and bytes handed in; touches nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class MemberWishList {
 public:
  struct Wish {
    std::string name;         // requested name: what lands in the current directory
    std::string stored_name;  // the chosen member's name as stored
    bool chosen = false;
    std::size_t depth = 0;  // folders above the chosen member
    std::string bytes;      // the chosen member's content, at most the cap
    bool at_root() const { return chosen && depth == 0; }
  };

  // Requested names; trailing blanks and any directory part are dropped.
  explicit MemberWishList(const std::vector<std::string>& names);

  // The wish that stored member `path` would serve better than its present
  // choice, or -1. `regular` is false for links, directories and devices.
  int Consider(std::string_view path, bool regular) const;
  void Choose(int wish, std::string stored_name, std::string bytes);
  // True when every wish holds a member from the root (nothing better can come).
  bool Complete() const;

  std::vector<Wish>& wishes() { return wishes_; }
  const std::vector<Wish>& wishes() const { return wishes_; }

  // Folders above the member `path` ('/' or '\' separated, "./" ignored).
  static std::size_t Depth(std::string_view path);
  static bool IsAtRoot(std::string_view path) { return Depth(path) == 0; }

 private:
  std::vector<Wish> wishes_;
};

}  // namespace dz
