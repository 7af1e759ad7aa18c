// Finding a fixed set of keywords in many texts: the keywords are prepared
// once into one automaton (Aho-Corasick), and each text is then read once,
// whatever the number of keywords, every occurrence of every keyword found on
// the way. Bytes are compared as they stand; callers fold letter case first.
// Touches nothing outside its own memory; a prepared scan is read-only and
// may be shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class KeywordScan {
 public:
  KeywordScan() = default;
  // Keyword i of `keywords` is reported as i. An empty keyword is never
  // found; a keyword given twice is reported under its first number.
  explicit KeywordScan(const std::vector<std::string>& keywords);

  // Appends to `found` the number of every keyword that occurs in `text`, in
  // no particular order and possibly more than once.
  void Scan(std::string_view text, std::vector<std::uint32_t>& found) const;

  std::size_t keyword_count() const { return keyword_count_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct State {
    std::uint32_t first_child = 0;  // into children_
    std::uint32_t child_count = 0;
    std::uint32_t fail = 0;
    std::uint32_t keyword = kNone;  // the keyword ending here
    std::uint32_t next_output = 0;  // nearest state on the fail chain that ends a keyword; 0 none
  };
  struct Child {
    unsigned char byte;
    std::uint32_t state;
  };

  std::uint32_t Step(std::uint32_t state, unsigned char byte) const;

  std::vector<State> states_;
  std::vector<Child> children_;  // each state's children, sorted by byte
  std::uint32_t root_next_[256] = {};
  std::size_t keyword_count_ = 0;
};

}  // namespace dz
