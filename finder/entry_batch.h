// Entries for the export listing gathered and appended in blocks, so that a
// run makes one write for many entries rather than one each. A block lands
// whole; when it cannot, its entries are appended one by one, each whole or
// not at all, so that a full disk keeps every entry that fits and never
// leaves part of one. Writes only the listing it is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "finder/listing_format.h"
#include "services/files/text_file.h"

namespace dz {

class EntryBatch {
 public:
  // Called for an entry that could not be appended: its file name and why.
  using Failed = std::function<void(const std::string& file, bool described, const Status&)>;

  EntryBatch(TextFile& listing, Failed failed) : listing_(listing), failed_(std::move(failed)) {}
  EntryBatch(const EntryBatch&) = delete;
  EntryBatch& operator=(const EntryBatch&) = delete;

  // Queues the entry of `file`: `records` its lines as the listing takes them;
  // `described` tells a description from a not-found entry. Appends the block
  // once it is large.
  void Add(std::string_view file, bool described, std::vector<std::string> records);
  // Appends what is queued; to be called before the listing is closed or
  // read, and before anything else writes to it.
  void Flush();

 private:
  struct Entry {
    std::string file;
    bool described;
    std::size_t first, count;  // its records in records_
  };

  TextFile& listing_;
  Failed failed_;
  std::vector<std::string> records_;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace dz
