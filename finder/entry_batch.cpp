#include "finder/entry_batch.h"

namespace dz {

namespace {

// About what a block of a few hundred entries takes: large enough that the
// writes cost little, small enough that a run killed loses little work (its
// files are described again by the next run, as they are not listed yet).
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

void EntryBatch::Add(std::string_view file, bool described, std::vector<std::string> records) {
  if (records.empty()) return;
  entries_.push_back({std::string(file), described, records_.size(), records.size()});
  for (std::string& r : records) {
    bytes_ += r.size() + 2;
    records_.push_back(std::move(r));
  }
  if (bytes_ >= kBlockBytes) Flush();
}

void EntryBatch::Flush() {
  if (entries_.empty()) return;
  if (!listing_.AppendAll(records_).ok()) {
    // Nothing of the block is in the listing: each entry on its own.
    for (const Entry& e : entries_) {
      std::vector<std::string> one(
          records_.begin() + static_cast<std::ptrdiff_t>(e.first),
          records_.begin() + static_cast<std::ptrdiff_t>(e.first + e.count));
      Status s = listing_.AppendAll(one);
      if (!s.ok() && failed_) failed_(e.file, e.described, s);
    }
  }
  records_.clear();
  entries_.clear();
  bytes_ = 0;
}

}  // namespace dz
