// The clean-up every description passes before its entry is written: screen
// graphics, the operator's GONE words, tag strings and surplus blanks go, the
// text is rewrapped at 46 columns, shown in the progress log and cut to the
// line limit. Touches only the lines handed in, the log and the debug report;
// writing the entry (or redirecting the file) is the caller's next step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finder/listing_format.h"
#include "finder/progress_log.h"
#include "finder/run_state.h"
#include "services/files/debug_report.h"
#include "services/settings/finder_words.h"

namespace dz {

inline constexpr std::string_view kRemovedText = "** Description Removed **";
inline constexpr std::size_t kLogWidth = 78;

struct CleanupOptions {
  bool filter = true;           // FILTER not beginning with OFF
  std::string gone;             // the GONE word as looked up ("~"-separated words)
  std::uint8_t line_limit = 0;  // 0 = no limit
  bool debug = false;           // write the trace lines into the debug report
};

// Every occurrence of `text` (compared upper-cased) cut out of `line`, taking
// `cut_length` characters from where it starts; the blanks in front of each
// occurrence go too and the line is left-justified after any cut. The result
// has no trailing blanks.
std::string RemoveText(std::string_view text, std::size_t cut_length, std::string_view line);

// Every occurrence of `text` (letter case significant) replaced by
// `replacement`, searching again from the start after each replacement. The
// result keeps the width of `line`.
std::string ReplaceText(std::string_view line, std::string_view text, std::string_view replacement);

// `line` without BBS colour codes: pipe codes "|00" to "|23" and "@X"
// followed by two hex digits (either case), each cut out exactly, so the
// blanks around them stay.
std::string RemoveColourCodes(std::string_view line);

// `line` (46 columns) with each word of the "~"-separated `gone` list cut
// out wherever it occurs, ignoring letter case; the blanks in front of the
// word go, the blank after it stays. Each removal is traced into `report`
// when it is given.
std::string StripGoneWords(std::string_view line, std::string_view gone, DebugReport* report);

// The clean-up of one run: the options, the GONE list taken apart once, and
// the working texts that every description is rewrapped and shown through,
// so that cleaning a description allocates nothing per line.
class DescriptionCleaner {
 public:
  explicit DescriptionCleaner(CleanupOptions options);
  // The GONE words are views into the cleaner's own text.
  DescriptionCleaner(const DescriptionCleaner&) = delete;
  DescriptionCleaner& operator=(const DescriptionCleaner&) = delete;

  // Cleans `lines` in place: the filter pass (when options.filter), the
  // "** Description Removed **" line when the filter left nothing, the reflow
  // (two lines or more), the display pass into `log` with `first`'s name and
  // size and date in front of the first line, then the line limit. An empty
  // list is left alone. With the filter off, a description of blank lines
  // only ends empty: nothing is to be written for it.
  void CleanUp(DescriptionLines& lines, const ListingRecord& first, ProgressLog& log,
               DebugReport& report);

 private:
  void FilterLine(std::string& line, DebugReport* report);
  void FilterPass(DescriptionLines& lines, DebugReport* report);
  void ReflowPass(DescriptionLines& lines, DebugReport* report);
  void DisplayPass(DescriptionLines& lines, const ListingRecord& first, ProgressLog& log);

  CleanupOptions options_;
  bool gone_;                                 // the GONE list is not blank
  std::string gone_text_;                     // the GONE list upper-cased, in its 81 columns
  std::vector<std::string_view> gone_words_;  // into gone_text_, blank words left out
  std::string carry_;                         // the reflow's working text
  std::string message_;                       // a log line of the display pass
};

// DescriptionCleaner(options).CleanUp(...), for a single description.
void CleanUp(DescriptionLines& lines, const ListingRecord& first, const CleanupOptions& options,
             ProgressLog& log, DebugReport& report);

}  // namespace dz
