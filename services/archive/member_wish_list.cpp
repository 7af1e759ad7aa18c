#include "services/archive/member_wish_list.h"

#include "services/dos/dos_path.h"
#include "services/text/fixed_text.h"

namespace dz {

MemberWishList::MemberWishList(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    std::string_view base = BaseName(TrimRight(n));
    if (base.empty()) continue;
    // "README." asks for the member README.
    std::string name(base);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    bool duplicate = false;
    for (const auto& w : wishes_) duplicate = duplicate || EqualIgnoringCase(w.name, name);
    if (!duplicate) wishes_.push_back(Wish{name, {}, false, 0, {}});
  }
}

std::size_t MemberWishList::Depth(std::string_view path) {
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  std::size_t depth = 0;
  for (char c : path) depth += c == '/' || c == '\\';
  return depth;
}

int MemberWishList::Consider(std::string_view path, bool regular) const {
  if (!regular) return -1;
  std::string_view base = BaseName(path);
  if (base.empty()) return -1;
  for (std::size_t i = 0; i < wishes_.size(); ++i) {
    const Wish& w = wishes_[i];
    if (!EqualIgnoringCase(base, w.name)) continue;
    if (!w.chosen || Depth(path) < w.depth) return static_cast<int>(i);
    return -1;
  }
  return -1;
}

void MemberWishList::Choose(int wish, std::string stored_name, std::string bytes) {
  Wish& w = wishes_[static_cast<std::size_t>(wish)];
  w.chosen = true;
  w.depth = Depth(stored_name);
  w.stored_name = std::move(stored_name);
  w.bytes = std::move(bytes);
}

bool MemberWishList::Complete() const {
  for (const auto& w : wishes_) {
    if (!w.at_root()) return false;
  }
  return !wishes_.empty();
}

}  // namespace dz
