// Description clean-up; see cleanup.h.
#include "finder/cleanup.h"

#include <algorithm>
#include <string>

#include "services/text/fixed_text.h"

namespace dz {

namespace {

class Trace {
 public:
  Trace(const CleanupOptions& options, DebugReport& report)
      : report_(options.debug ? &report : nullptr) {}
  DebugReport* report() const { return report_; }
  void Line(std::string_view marker, std::string_view line) const {
    if (report_ != nullptr) report_->Write(std::string(marker) + Fit(line, kLineWidth));
  }

 private:
  DebugReport* report_;
};

// Cuts one GONE word out of `line` wherever it occurs; `word` is the exact
// text between the separators, blanks included.
std::string StripWord(std::string line, std::string_view word, DebugReport* report) {
  const std::size_t length = word.size();
  for (std::size_t j = 1; j + length - 1 <= kLineWidth;) {
    std::string upper = UpperAZ(line);
    if (Columns(upper, j, j + length - 1) != word) {
      ++j;
      continue;
    }
    std::string rest(TrimRight(Columns(line, j + length, kLineWidth)));
    if (j == 1) {
      line = Fit(rest, kLineWidth);
    } else {
      line = Fit(std::string(TrimRight(Columns(line, 1, j - 1))) + rest, kLineWidth);
    }
    if (report != nullptr) {
      report->Write("---Removed " + std::string(word) + "--- " + line + " --- " +
                    std::to_string(j) + " LEN " + std::to_string(length));
    }
    // The same column again: the text that moved up may hold the word once more.
  }
  return line;
}

void FilterLine(std::string& line, const CleanupOptions& options, const Trace& trace) {
  line = Fit(line, kLineWidth);
  for (int code = 176; code <= 240; ++code) {
    // A character the line does not hold would leave it as it is.
    if (line.find(static_cast<char>(code)) == std::string::npos) continue;
    line = Fit(RemoveText(std::string(1, static_cast<char>(code)), 1, line), kLineWidth);
  }
  trace.Line("---EDIT INIT--- ", line);
  if (!IsBlank(options.gone)) {
    trace.Line("---Examining--- ", line);
    line = StripGoneWords(line, options.gone, trace.report());
  }
  trace.Line("---EDIT GONE--- ", line);
  line = RemoveText("**", 2, line);
  line = RemoveText("(CRS)", 5, line);
  line = RemoveText("--", 2, line);
  line = RemoveText("~ ", 2, line);
  line = LeftJustify(Fit(RemoveColourCodes(line), kLineWidth));
}

void FilterPass(DescriptionLines& lines, const CleanupOptions& options, const Trace& trace) {
  for (std::size_t i = 0; i < lines.size();) {
    std::string line = Fit(lines[i], kLineWidth);
    FilterLine(line, options, trace);
    if (IsBlank(line)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      line = ReplaceText(line, "  ", " ");
      lines[i++] = line;
    }
    trace.Line("---EDIT SPACE--- ", line);
  }
}

// Joins the lines with single blanks and wraps them greedily at the last
// blank within 46 columns, cutting a longer word hard at column 46.
void ReflowPass(DescriptionLines& lines, const Trace& trace) {
  DescriptionLines rebuilt;
  // Never cut: after each split the carry holds at most 46 characters, so a
  // join with the next line needs 93 at most, and a narrower carry would lose
  // the last character of a full line that follows a full line.
  std::string carry = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    carry = std::string(
        TrimLeft(std::string(TrimRight(carry)) + " " + std::string(TrimLeft(lines[i]))));
    while (TrimRight(carry).size() > kLineWidth) {
      std::size_t k = kLineWidth;
      for (std::size_t col = kLineWidth; col >= 1; --col) {
        if (carry[col - 1] == ' ') {
          k = col;
          break;
        }
      }
      std::string head = Fit(carry.substr(0, k), kLineWidth);
      trace.Line("---REFORMAT--- ", head);
      rebuilt.push_back(std::move(head));
      carry = std::string(TrimRight(carry.substr(k)));
    }
  }
  if (!IsBlank(carry)) {
    std::string last = Fit(carry, kLineWidth);
    trace.Line("---REFORMAT--- ", last);
    rebuilt.push_back(std::move(last));
  }
  lines = std::move(rebuilt);
}

void DisplayPass(DescriptionLines& lines, const ListingRecord& first, ProgressLog& log) {
  const std::string first_columns =
      Fit(first.filename, kFileNameWidth) + " " + Fit(first.size_and_date, kSizeAndDateWidth) + " ";
  const std::string other_columns(first_columns.size(), ' ');
  for (std::size_t i = 0; i < lines.size();) {
    if (IsBlank(lines[i])) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    log.Log(Fit((i == 0 ? first_columns : other_columns) + Fit(lines[i], kLineWidth), kLogWidth));
    ++i;
  }
}

}  // namespace

std::string RemoveText(std::string_view text, std::size_t cut_length, std::string_view line) {
  std::string result(line);
  const std::string needle = UpperAZ(text);
  if (cut_length == 0) return std::string(TrimRight(result));  // nothing could ever go
  for (;;) {
    std::size_t r = FindText(UpperAZ(TrimRight(result)), needle);
    if (r == 0) break;
    std::string head(TrimRight(Columns(result, 1, r - 1)));
    std::string tail(TrimRight(Columns(result, r + cut_length, kListingWidth)));
    result = std::string(TrimLeft(head + tail));
  }
  return std::string(TrimRight(result));
}

std::string ReplaceText(std::string_view line, std::string_view text,
                        std::string_view replacement) {
  std::string result(line);
  if (text.empty()) return result;
  // A replacement that holds the text would be found again for ever; search
  // on after it instead.
  const bool search_on = replacement.find(text) != std::string_view::npos;
  std::size_t from = 0;
  for (;;) {
    std::string_view trimmed = TrimRight(result);
    std::size_t r = from < trimmed.size() ? trimmed.find(text, from) : std::string_view::npos;
    if (r == std::string_view::npos) break;
    result = Fit(result.substr(0, r) + std::string(replacement) + result.substr(r + text.size()),
                 line.size());
    from = search_on ? r + replacement.size() : 0;
  }
  return result;
}

std::string RemoveColourCodes(std::string_view line) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (UpperAZ(c) >= 'A' && UpperAZ(c) <= 'F'); };
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    if (rest.size() >= 3 && rest[0] == '|' && digit(rest[1]) && digit(rest[2]) &&
        (rest[1] - '0') * 10 + (rest[2] - '0') <= 23) {
      i += 3;
    } else if (rest.size() >= 4 && rest[0] == '@' && UpperAZ(rest[1]) == 'X' && hex(rest[2]) &&
               hex(rest[3])) {
      i += 4;
    } else {
      out.push_back(line[i++]);
    }
  }
  return out;
}

std::string StripGoneWords(std::string_view line, std::string_view gone, DebugReport* report) {
  std::string result = Fit(line, kLineWidth);
  std::string g = Fit(UpperAZ(gone), kGoneWidth);
  for (;;) {
    std::size_t p = FindText(g, "~");
    bool last = false;
    if (p == 1) {
      g.erase(0, 1);
      continue;
    }
    if (p == 0) {
      if (IsBlank(g)) break;
      p = TrimRight(g).size() + 1;
      last = true;
    }
    std::string word = g.substr(0, p - 1);
    if (!IsBlank(word)) result = StripWord(std::move(result), word, report);
    if (last) break;
    g.erase(0, p);
  }
  return result;
}

void CleanUp(DescriptionLines& lines, const ListingRecord& first, const CleanupOptions& options,
             ProgressLog& log, DebugReport& report) {
  if (lines.empty()) return;
  for (auto& line : lines) line = Fit(line, kLineWidth);
  const Trace trace(options, report);
  if (options.filter) FilterPass(lines, options, trace);
  if (lines.empty()) lines.push_back(Fit(kRemovedText, kLineWidth));
  if (lines.size() >= 2) ReflowPass(lines, trace);
  DisplayPass(lines, first, log);
  if (options.line_limit > 0 && lines.size() > options.line_limit) lines.resize(options.line_limit);
}

}  // namespace dz
