#include "services/text/keyword_scan.h"

#include <algorithm>

namespace dz {

KeywordScan::KeywordScan(const std::vector<std::string>& keywords)
    : keyword_count_(keywords.size()) {
  // The trie first, each state's children in a list of its own.
  std::vector<std::vector<Child>> kids(1);
  states_.resize(1);
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    std::uint32_t s = 0;
    for (char c : keywords[i]) {
      const auto byte = static_cast<unsigned char>(c);
      auto it = std::find_if(kids[s].begin(), kids[s].end(),
                             [byte](const Child& k) { return k.byte == byte; });
      if (it != kids[s].end()) {
        s = it->state;
        continue;
      }
      const auto next = static_cast<std::uint32_t>(states_.size());
      kids[s].push_back(Child{byte, next});
      kids.emplace_back();
      states_.emplace_back();
      s = next;
    }
    if (s != 0 && states_[s].keyword == kNone) states_[s].keyword = static_cast<std::uint32_t>(i);
  }
  for (std::uint32_t s = 0; s < states_.size(); ++s) {
    std::sort(kids[s].begin(), kids[s].end(),
              [](const Child& a, const Child& b) { return a.byte < b.byte; });
    states_[s].first_child = static_cast<std::uint32_t>(children_.size());
    states_[s].child_count = static_cast<std::uint32_t>(kids[s].size());
    children_.insert(children_.end(), kids[s].begin(), kids[s].end());
  }
  for (const Child& k : kids[0]) root_next_[k.byte] = k.state;

  // Failure links breadth first: a state's link is the longest proper suffix
  // of its text that is a state too, found through its parent's link.
  std::vector<std::uint32_t> queue;
  queue.reserve(states_.size());
  for (const Child& k : kids[0]) queue.push_back(k.state);
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const std::uint32_t u = queue[at];
    for (const Child& k : kids[u]) {
      State& v = states_[k.state];
      v.fail = Step(states_[u].fail, k.byte);
      const State& f = states_[v.fail];
      v.next_output = f.keyword != kNone ? v.fail : f.next_output;
      queue.push_back(k.state);
    }
  }
}

std::uint32_t KeywordScan::Step(std::uint32_t state, unsigned char byte) const {
  for (;;) {
    if (state == 0) return root_next_[byte];
    const State& s = states_[state];
    const Child* begin = children_.data() + s.first_child;
    const Child* end = begin + s.child_count;
    const Child* it = std::lower_bound(begin, end, byte,
                                       [](const Child& k, unsigned char b) { return k.byte < b; });
    if (it != end && it->byte == byte) return it->state;
    state = s.fail;
  }
}

void KeywordScan::Scan(std::string_view text, std::vector<std::uint32_t>& found) const {
  if (states_.size() <= 1) return;
  std::uint32_t s = 0;
  for (char c : text) {
    s = Step(s, static_cast<unsigned char>(c));
    std::uint32_t out = states_[s].keyword != kNone ? s : states_[s].next_output;
    while (out != 0) {
      found.push_back(states_[out].keyword);
      out = states_[out].next_output;
    }
  }
}

}  // namespace dz
