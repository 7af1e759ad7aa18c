// Description clean-up; see cleanup.h. Every pass edits a line inside its
// own buffer, which never has to grow (each edit only takes characters out
// and pads back to the width), so a description is cleaned without an
// allocation per line; the debug trace alone builds its texts.
#include "finder/cleanup.h"

#include <algorithm>
#include <bitset>
#include <string>

#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

void TraceLine(DebugReport* report, std::string_view marker, std::string_view line) {
  if (report != nullptr) report->Write(std::string(marker) + Fit(line, kLineWidth));
}

std::size_t TrimmedSize(std::string_view s) { return TrimRight(s).size(); }

// Drops the leading blanks of `s`.
void EraseLeadingBlanks(std::string& s) { s.erase(0, s.size() - TrimLeft(s).size()); }

// Where the upper-cased `s` first holds `upper_needle` (which is upper case
// already), or kNone.
std::size_t FindUpper(std::string_view s, std::string_view upper_needle) {
  const std::size_t n = upper_needle.size();
  if (n == 0 || n > s.size()) return kNone;
  // A first character that no letter upper-cases to is found as it stands.
  const char first = upper_needle[0];
  const bool letter = first >= 'A' && first <= 'Z';
  for (std::size_t at = 0; at + n <= s.size(); ++at) {
    if (!letter && (at = s.find(first, at)) == kNone) return kNone;
    if (at + n > s.size()) return kNone;
    std::size_t k = 0;
    while (k < n && UpperAZ(s[at + k]) == upper_needle[k]) ++k;
    if (k == n) return at;
  }
  return kNone;
}

// RemoveText on `line` itself; `upper_text` is upper case already.
void RemoveTextIn(std::string& line, std::string_view upper_text, std::size_t cut_length) {
  if (cut_length == 0) {  // nothing could ever go
    line.resize(TrimmedSize(line));
    return;
  }
  for (;;) {
    const std::size_t at =
        FindUpper(std::string_view(line).substr(0, TrimmedSize(line)), upper_text);
    if (at == kNone) break;
    const std::size_t head = TrimmedSize(std::string_view(line).substr(0, at));
    // What follows the cut counts up to column 80 only.
    const std::size_t tail_from = at + cut_length;
    const std::size_t tail_end = std::min(line.size(), kListingWidth);
    if (tail_from >= tail_end) {
      line.resize(head);
    } else {
      const std::size_t tail_to =
          tail_from + TrimmedSize(std::string_view(line).substr(tail_from, tail_end - tail_from));
      line.erase(tail_to);
      line.erase(head, tail_from - head);
    }
    EraseLeadingBlanks(line);
  }
  line.resize(TrimmedSize(line));
}

// ReplaceText on `line` itself.
void ReplaceTextIn(std::string& line, std::string_view text, std::string_view replacement) {
  if (text.empty()) return;
  const std::size_t width = line.size();
  // A replacement that holds the text would be found again for ever; search
  // on after it instead.
  const bool search_on = replacement.find(text) != std::string_view::npos;
  std::size_t from = 0;
  for (;;) {
    const std::string_view trimmed = TrimRight(line);
    const std::size_t r = from < trimmed.size() ? trimmed.find(text, from) : kNone;
    if (r == kNone) break;
    line.replace(r, text.size(), replacement);
    line.resize(width, ' ');
    from = search_on ? r + replacement.size() : 0;
  }
}

// RemoveColourCodes on `line` itself: what is kept moves down over what goes.
void RemoveColourCodesIn(std::string& line) {
  // The common case, none at all, is found by two fast searches.
  if (line.find('|') == std::string::npos && line.find('@') == std::string::npos) return;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (UpperAZ(c) >= 'A' && UpperAZ(c) <= 'F'); };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = std::string_view(line).substr(i);
    if (rest.size() >= 3 && rest[0] == '|' && digit(rest[1]) && digit(rest[2]) &&
        (rest[1] - '0') * 10 + (rest[2] - '0') <= 23) {
      i += 3;
    } else if (rest.size() >= 4 && rest[0] == '@' && UpperAZ(rest[1]) == 'X' && hex(rest[2]) &&
               hex(rest[3])) {
      i += 4;
    } else {
      line[kept++] = line[i++];
    }
  }
  line.resize(kept);
}

// Cuts one GONE word out of the 46-column `line` wherever it occurs; `word`
// is the exact text between the separators, blanks included.
void StripWordIn(std::string& line, std::string_view word, DebugReport* report) {
  const std::size_t length = word.size();
  for (std::size_t j = 1; j + length - 1 <= kLineWidth;) {
    std::size_t k = 0;
    while (k < length && UpperAZ(line[j - 1 + k]) == word[k]) ++k;
    if (k < length) {
      ++j;
      continue;
    }
    // The blanks in front of the word go, the blank after it stays.
    const std::size_t rest_from = j - 1 + length;
    const std::size_t rest_to =
        rest_from + TrimmedSize(std::string_view(line).substr(rest_from, kLineWidth - rest_from));
    const std::size_t head = TrimmedSize(std::string_view(line).substr(0, j - 1));
    line.erase(rest_to);
    line.erase(head, rest_from - head);
    line.resize(kLineWidth, ' ');
    if (report != nullptr) {
      report->Write("---Removed " + std::string(word) + "--- " + line + " --- " +
                    std::to_string(j) + " LEN " + std::to_string(length));
    }
    // The same column again: the text that moved up may hold the word once more.
  }
}

// The GONE list as an upper-cased 81-column text, and its words (views into
// it) in the order they are stripped; empty words are left out.
std::vector<std::string_view> GoneWords(std::string_view upper_gone) {
  std::vector<std::string_view> words;
  std::string_view g = upper_gone;
  for (;;) {
    const std::size_t p = FindText(g, "~");
    if (p == 1) {
      g.remove_prefix(1);
      continue;
    }
    const bool last = p == 0;
    if (last && IsBlank(g)) break;
    const std::string_view word = g.substr(0, last ? TrimmedSize(g) : p - 1);
    if (!IsBlank(word)) words.push_back(word);
    if (last) break;
    g.remove_prefix(p);
  }
  return words;
}

void StripGoneWordsIn(std::string& line, const std::vector<std::string_view>& words,
                      DebugReport* report) {
  line.resize(kLineWidth, ' ');
  for (std::string_view word : words) StripWordIn(line, word, report);
}

}  // namespace

std::string RemoveText(std::string_view text, std::size_t cut_length, std::string_view line) {
  std::string result(line);
  RemoveTextIn(result, UpperAZ(text), cut_length);
  return result;
}

std::string ReplaceText(std::string_view line, std::string_view text,
                        std::string_view replacement) {
  std::string result(line);
  ReplaceTextIn(result, text, replacement);
  return result;
}

std::string RemoveColourCodes(std::string_view line) {
  std::string result(line);
  RemoveColourCodesIn(result);
  return result;
}

std::string StripGoneWords(std::string_view line, std::string_view gone, DebugReport* report) {
  std::string result(line);
  const std::string upper = Fit(UpperAZ(gone), kGoneWidth);
  StripGoneWordsIn(result, GoneWords(upper), report);
  return result;
}

DescriptionCleaner::DescriptionCleaner(CleanupOptions options)
    : options_(std::move(options)), gone_(!IsBlank(options_.gone)) {
  if (gone_) {
    gone_text_ = Fit(UpperAZ(options_.gone), kGoneWidth);
    gone_words_ = GoneWords(gone_text_);
  }
  // A join holds at most a full line, one blank and another full line.
  carry_.reserve(2 * kLineWidth + 1);
  message_.reserve(kLogWidth);
}

void DescriptionCleaner::FilterLine(std::string& line, DebugReport* report) {
  line.resize(kLineWidth, ' ');
  // Which graphics characters the line holds, so that only those are looked
  // for (a removal never brings in a character that was not there).
  constexpr int kFirstGraphic = 176, kLastGraphic = 240;
  std::bitset<kLastGraphic - kFirstGraphic + 1> held;
  for (char c : line) {
    const int code = static_cast<unsigned char>(c);
    if (code >= kFirstGraphic && code <= kLastGraphic) held.set(code - kFirstGraphic);
  }
  for (int code = kFirstGraphic; held.any() && code <= kLastGraphic; ++code) {
    if (!held[static_cast<std::size_t>(code - kFirstGraphic)]) continue;
    const char c = static_cast<char>(code);
    RemoveTextIn(line, std::string_view(&c, 1), 1);
    line.resize(kLineWidth, ' ');
  }
  TraceLine(report, "---EDIT INIT--- ", line);
  if (gone_) {
    TraceLine(report, "---Examining--- ", line);
    StripGoneWordsIn(line, gone_words_, report);
  }
  TraceLine(report, "---EDIT GONE--- ", line);
  RemoveTextIn(line, "**", 2);
  RemoveTextIn(line, "(CRS)", 5);
  RemoveTextIn(line, "--", 2);
  RemoveTextIn(line, "~ ", 2);
  RemoveColourCodesIn(line);
  line.resize(kLineWidth, ' ');
  EraseLeadingBlanks(line);
  line.resize(kLineWidth, ' ');
}

void DescriptionCleaner::FilterPass(DescriptionLines& lines, DebugReport* report) {
  for (std::size_t i = 0; i < lines.size();) {
    std::string& line = lines[i];
    FilterLine(line, report);
    if (IsBlank(line)) {
      TraceLine(report, "---EDIT SPACE--- ", line);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ReplaceTextIn(line, "  ", " ");
    TraceLine(report, "---EDIT SPACE--- ", line);
    ++i;
  }
}

// Joins the lines with single blanks and wraps them greedily at the last
// blank within 46 columns, cutting a longer word hard at column 46. The new
// lines are written over the old ones already joined into the carry; only a
// wrap that makes more lines than it has taken in needs a new one.
void DescriptionCleaner::ReflowPass(DescriptionLines& lines, DebugReport* report) {
  const auto put = [&](std::size_t at, std::size_t& taken, std::string_view text) {
    if (at < taken) {
      lines[at].assign(text);
    } else {
      lines.emplace(lines.begin() + static_cast<std::ptrdiff_t>(at), text);
      ++taken;
    }
    lines[at].resize(kLineWidth, ' ');
    TraceLine(report, "---REFORMAT--- ", lines[at]);
  };
  // Never cut: after each split the carry holds at most 46 characters, so a
  // join with the next line needs 93 at most, and a narrower carry would lose
  // the last character of a full line that follows a full line.
  carry_.assign(lines.front());
  std::size_t made = 0;   // new lines written
  std::size_t taken = 1;  // old lines joined into the carry (their places are free)
  while (taken < lines.size()) {
    carry_.resize(TrimmedSize(carry_));
    carry_.push_back(' ');
    carry_.append(TrimLeft(lines[taken]));
    ++taken;
    EraseLeadingBlanks(carry_);
    while (TrimmedSize(carry_) > kLineWidth) {
      std::size_t k = kLineWidth;
      for (std::size_t col = kLineWidth; col >= 1; --col) {
        if (carry_[col - 1] == ' ') {
          k = col;
          break;
        }
      }
      put(made++, taken, std::string_view(carry_).substr(0, k));
      carry_.erase(0, k);
      carry_.resize(TrimmedSize(carry_));
    }
  }
  if (!IsBlank(carry_)) put(made++, taken, std::string_view(carry_).substr(0, kLineWidth));
  lines.resize(made);
}

void DescriptionCleaner::DisplayPass(DescriptionLines& lines, const ListingRecord& first,
                                     ProgressLog& log) {
  // 12 + 1 + 19 + 1 columns in front of each line.
  constexpr std::size_t kFront = kFileNameWidth + 1 + kSizeAndDateWidth + 1;
  for (std::size_t i = 0; i < lines.size();) {
    if (IsBlank(lines[i])) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (i == 0) {
      message_.assign(std::string_view(first.filename).substr(0, kFileNameWidth));
      message_.resize(kFileNameWidth, ' ');
      message_.push_back(' ');
      message_.append(std::string_view(first.size_and_date).substr(0, kSizeAndDateWidth));
      message_.resize(kFront - 1, ' ');
      message_.push_back(' ');
    } else {
      message_.assign(kFront, ' ');
    }
    message_.append(std::string_view(lines[i]).substr(0, kLogWidth - kFront));
    message_.resize(kLogWidth, ' ');
    log.Log(message_);
    ++i;
  }
}

void DescriptionCleaner::CleanUp(DescriptionLines& lines, const ListingRecord& first,
                                 ProgressLog& log, DebugReport& report) {
  if (lines.empty()) return;
  for (auto& line : lines) line.resize(kLineWidth, ' ');
  DebugReport* trace = options_.debug ? &report : nullptr;
  if (options_.filter) FilterPass(lines, trace);
  if (lines.empty()) lines.push_back(Fit(kRemovedText, kLineWidth));
  if (lines.size() >= 2) ReflowPass(lines, trace);
  DisplayPass(lines, first, log);
  if (options_.line_limit > 0 && lines.size() > options_.line_limit)
    lines.resize(options_.line_limit);
}

void CleanUp(DescriptionLines& lines, const ListingRecord& first, const CleanupOptions& options,
             ProgressLog& log, DebugReport& report) {
  DescriptionCleaner(options).CleanUp(lines, first, log, report);
}

}  // namespace dz
