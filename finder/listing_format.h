// The 80-column upload-listing line shared by the export listing, the
// redirection listings and captured text files, and the writers that append a
// file's entry to a listing. Touches nothing but the listing handed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "finder/run_state.h"
#include "services/files/text_file.h"
#include "services/text/status.h"

namespace dz {

inline constexpr std::size_t kFileNameWidth = 12;     // columns 1-12
inline constexpr std::size_t kSizeAndDateWidth = 19;  // columns 13-31
inline constexpr std::size_t kDescriptionWidth = 47;  // columns 34-80
inline constexpr std::string_view kNotFoundText = "** Description Not Found **";

// One listing line by its fields. The texts hold at most their field's width;
// ToLine() cuts or pads each to it.
struct ListingRecord {
  std::string filename;       // 12
  std::string size_and_date;  // 19
  char pipe = ' ';            // column 32: "|" on a continuation line
  char space = ' ';           // column 33
  std::string description;    // 47

  // Exactly 80 columns, blank-padded (the text file drops trailing blanks).
  std::string ToLine() const;
  // Splits a record read from a listing; a shorter line counts as blank-filled.
  static ListingRecord FromLine(std::string_view line);
};

// The size-and-date column of a first line: the size right-aligned in columns
// 1-9, two blanks, then `run_date` (MM/DD/YY) as MM-DD-YY in columns 12-19.
// A 10-digit size also takes column 10, leaving one blank before the date. A
// size too large for that (11 digits or more, 10 GB and up) is shown in whole
// units, rounded up, with its suffix K, M, G or T (1024 each) in those same
// 10 columns, so the date never moves. Negative sizes show as 0.
std::string SizeAndDate(std::int64_t size, std::string_view run_date);

// The first line of `file`'s entry: name, size and date, blank pipe and space,
// blank description (the writer fills it from the first description line).
ListingRecord PrepareFirstLine(const FileEntry& file, std::string_view run_date);

// Appends `first` carrying line 1 of `lines`, then one continuation line ("|"
// in column 32, columns 1-31 blank) for every further line; each line is
// written with its leading blanks removed. An empty `lines` writes nothing.
// The entry is written in one append: on failure none of it is in the
// listing (so no continuation line hangs under another file's entry) and
// the append's status is returned.
Status WriteEntry(TextFile& listing, const ListingRecord& first, const DescriptionLines& lines);

// The records WriteEntry would write, appended to `records`.
void AddEntryLines(std::vector<std::string>& records, const ListingRecord& first,
                   const DescriptionLines& lines);

// The records WriteRedirectedEntry would append.
void AddRedirectedEntryLines(std::vector<std::string>& records, const ListingRecord& first,
                             const DescriptionLines& lines);

// As WriteEntry, but each description line is written as it stands (leading
// blanks kept), which is how redirection listings receive their entries.
Status WriteRedirectedEntry(TextFile& listing, const ListingRecord& first,
                            const DescriptionLines& lines);

// The one line of `file`'s "** Description Not Found **" entry.
std::string NotFoundLine(const FileEntry& file, std::string_view run_date);
// Appends the one-line "** Description Not Found **" entry for `file`.
Status WriteNotFoundEntry(TextFile& listing, const FileEntry& file, std::string_view run_date);

// True when a record read from an existing listing is an entry's first line:
// its name column is not blank, holds a ".", and its first character,
// upper-cased, lies in "!" to "_" and is not "%".
bool IsEntryFirstLine(const ListingRecord& record);

// True when the record's description column begins with "**": the placeholder
// entries that a recheck describes again.
bool IsPlaceholder(const ListingRecord& record);

}  // namespace dz
