// Listing lines and the entry writers; see listing_format.h.
#include "finder/listing_format.h"

#include <algorithm>
#include <string>

#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::size_t kWideSizeColumns = 10;  // a size that also takes column 22

std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

// The size text for the 10 columns left of the single blank, for sizes of 11
// digits or more: whole units, rounded up, and the unit's letter.
std::string SizeInUnits(std::int64_t size) {
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T'};
  auto value = static_cast<std::uint64_t>(size);
  for (char unit : kUnits) {
    value = (value + 1023) / 1024;
    if (value <= 999'999'999) return std::to_string(value) + unit;
  }
  return std::to_string(value) + 'T';  // unreachable for 64-bit sizes
}

// `text` in a field of `width` columns, cut or blank-padded, at the end of `line`.
void AppendField(std::string& line, std::string_view text, std::size_t width) {
  const std::size_t n = std::min(text.size(), width);
  line.append(text.data(), n);
  line.append(width - n, ' ');
}

// An entry's lines built straight into their records: the first carries the
// record's name, size and date and pipe, the others a "|" and blank columns.
void AddLines(std::vector<std::string>& out, const ListingRecord& record,
              const DescriptionLines& lines, bool left_justify) {
  constexpr std::size_t kFront = kFileNameWidth + kSizeAndDateWidth;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = out.emplace_back();
    line.reserve(kListingWidth);
    if (i == 0) {
      AppendField(line, record.filename, kFileNameWidth);
      AppendField(line, record.size_and_date, kSizeAndDateWidth);
      line += record.pipe;
    } else {
      line.append(kFront, ' ');
      line += '|';
    }
    line += ' ';
    AppendField(line, left_justify ? TrimLeft(lines[i]) : std::string_view(lines[i]),
                kDescriptionWidth);
  }
}

Status WriteLines(TextFile& listing, const ListingRecord& record, const DescriptionLines& lines,
                  bool left_justify) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  AddLines(out, record, lines, left_justify);
  // One write: an entry lands whole or not at all.
  return out.empty() ? Status::Ok() : listing.AppendAll(out);
}

}  // namespace

std::string ListingRecord::ToLine() const {
  std::string line;
  line.reserve(kListingWidth);
  AppendField(line, filename, kFileNameWidth);
  AppendField(line, size_and_date, kSizeAndDateWidth);
  line += pipe;
  line += space;
  AppendField(line, description, kDescriptionWidth);
  return line;
}

ListingRecord ListingRecord::FromLine(std::string_view line) {
  ListingRecord r;
  r.filename = Columns(line, 1, 12);
  r.size_and_date = Columns(line, 13, 31);
  r.pipe = Columns(line, 32, 32)[0];
  r.space = Columns(line, 33, 33)[0];
  r.description = Columns(line, 34, 80);
  return r;
}

std::string SizeAndDate(std::int64_t size, std::string_view run_date) {
  if (size < 0) size = 0;
  const std::string digits = std::to_string(size);
  std::string out;
  out.reserve(kSizeAndDateWidth);
  if (digits.size() <= 9) {
    out.append(9 - digits.size(), ' ').append(digits).append("  ");
  } else if (digits.size() == kWideSizeColumns) {
    out.append(digits).append(" ");
  } else {
    out.append(RightAligned(SizeInUnits(size), kWideSizeColumns)).append(" ");
  }
  // MM/DD/YY as MM-DD-YY; a short date is blank where it has no column.
  for (std::size_t from : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
    if (from > 0) out += '-';
    for (std::size_t c = from; c < from + 2; ++c) out += c < run_date.size() ? run_date[c] : ' ';
  }
  return out;
}

ListingRecord PrepareFirstLine(const FileEntry& file, std::string_view run_date) {
  ListingRecord r;
  r.filename = Fit(file.name, kFileNameWidth);
  r.size_and_date = SizeAndDate(file.size, run_date);
  r.pipe = ' ';
  r.space = ' ';
  return r;
}

Status WriteEntry(TextFile& listing, const ListingRecord& first, const DescriptionLines& lines) {
  return WriteLines(listing, first, lines, /*left_justify=*/true);
}

void AddEntryLines(std::vector<std::string>& records, const ListingRecord& first,
                   const DescriptionLines& lines) {
  AddLines(records, first, lines, /*left_justify=*/true);
}

void AddRedirectedEntryLines(std::vector<std::string>& records, const ListingRecord& first,
                             const DescriptionLines& lines) {
  AddLines(records, first, lines, /*left_justify=*/false);
}

Status WriteRedirectedEntry(TextFile& listing, const ListingRecord& first,
                            const DescriptionLines& lines) {
  return WriteLines(listing, first, lines, /*left_justify=*/false);
}

std::string NotFoundLine(const FileEntry& file, std::string_view run_date) {
  ListingRecord r = PrepareFirstLine(file, run_date);
  r.description = std::string(kNotFoundText);
  return r.ToLine();
}

Status WriteNotFoundEntry(TextFile& listing, const FileEntry& file, std::string_view run_date) {
  return listing.Append(NotFoundLine(file, run_date));
}

bool IsEntryFirstLine(const ListingRecord& record) {
  std::string_view name = TrimRight(record.filename);
  if (name.empty()) return false;
  if (name.find('.') == std::string_view::npos) return false;
  auto first = static_cast<unsigned char>(UpperAZ(name[0]));
  return first >= '!' && first <= '_' && first != '%';
}

bool IsPlaceholder(const ListingRecord& record) {
  return record.description.size() >= 2 && record.description.compare(0, 2, "**") == 0;
}

}  // namespace dz
