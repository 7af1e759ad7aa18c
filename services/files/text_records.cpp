/*
 * Walks one offset forward through a text held in memory and copies each line into a blank-filled
 * record, so a caller can pull records singly or have them all collected into a vector.
 */
#include "services/files/text_records.h"

#include <algorithm>

namespace dz {

namespace {
constexpr char kCtrlZ = 26;
}

bool TextRecordReader::AtEnd() const { return pos_ >= text_.size() || text_[pos_] == kCtrlZ; }

bool TextRecordReader::Next(std::string& record) {
  record.assign(width_, ' ');
  if (AtEnd()) return false;
  const std::size_t nl = text_.find('\n', pos_);
  const bool ended = nl != std::string_view::npos;
  const std::size_t end = ended ? nl : text_.size();
  std::size_t length = end - pos_;
  record.replace(0, std::min(length, width_), text_.substr(pos_, std::min(length, width_)));
  const char last = length > 0 ? text_[end - 1] : 0;
  if (length > 0 && (last == '\r' || (!ended && last == kCtrlZ))) {
    --length;
    // The CR was copied with the line: for "abc" CR LF and width 5, length drops from 4 to 3 and
    // record[3] turns blank. In a line cut at the width it was not copied.
    if (length < width_) record[length] = ' ';
  }
  pos_ = ended ? nl + 1 : end;
  return true;
}

std::vector<std::string> TextRecords(std::string_view text, std::size_t record_width) {
  std::vector<std::string> records;
  TextRecordReader reader(text, record_width);
  std::string record;
  while (reader.Next(record)) records.push_back(record);
  return records;
}

}  // namespace dz
