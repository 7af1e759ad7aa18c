// Records of a text held in memory, read by exactly the rules TextFile reads
// a file by: CR LF and bare LF end a line, a Ctrl-Z where a line would begin
// ends the text, a CR before the line end (or a Ctrl-Z ending an unended last
// line) is not part of the line, and a line longer than the record keeps its
// first record-width characters, the rest of it skipped. For members that
// an extraction hands over in memory. Touches no file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

class TextRecordReader {
 public:
  // `text` must outlive the reader.
  TextRecordReader(std::string_view text, std::size_t record_width)
      : text_(text), width_(record_width) {}

  // True when no further record can be read (end of text or Ctrl-Z).
  bool AtEnd() const;
  // The next record, blank-padded to the width; false (and `record` blank)
  // at the end.
  bool Next(std::string& record);

 private:
  std::string_view text_;
  std::size_t width_;
  std::size_t pos_ = 0;
};

// Every record of `text` (for small texts; readers stop early by Next()).
std::vector<std::string> TextRecords(std::string_view text, std::size_t record_width);

}  // namespace dz
