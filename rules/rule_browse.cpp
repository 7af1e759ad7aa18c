// The rule browse. The list is a snapshot of the rule file, read in one pass
// in key order and sorted for display as it is read; it is read again after
// every form call, so rules other stations changed show up then.

#include "rules/rule_browse.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "rules/file_errors.h"
#include "rules/rule_form.h"
#include "services/forms/form.h"
#include "services/forms/message_box.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

enum Field { kList = 1, kProgress, kInsert, kChange, kDelete, kExit, kListing, kDirectory, kWhere };

constexpr int kListRows = 17;
constexpr std::size_t kProgressWidth = 74;
constexpr unsigned char kLightShade = 176;
// The bar grows by one shade per rule read and starts again before it would
// run past the progress line.
constexpr int kBarRestart = 59;
// Rows 21, 22 and 24 are free: the highlighted rule's listing and directory
// in full, where it stands in the list (or the word being found), and the keys.
constexpr std::size_t kDetailWidth = 51;
constexpr std::size_t kWhereWidth = 18;
constexpr std::string_view kKeyLine =
    "F1 Help  Alt+I Insert  Alt+C Change  Alt+D Delete  Esc Exit  Type: find";

bool StartsWithWord(std::string_view word, std::string_view typed) {
  return StartsWithIgnoringCase(TrimLeft(word), typed);
}

bool SortsBefore(const RuleListEntry& a, const RuleListEntry& b) {
  if (a.priority != b.priority) return a.priority < b.priority;
  if (int c = CompareText(a.word_one, b.word_one); c != 0) return c < 0;
  return CompareText(a.word_two, b.word_two) < 0;
}

// Grows the vector as push_back would (reserve alone grows it by exactly one).
template <typename T>
void MakeRoom(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(64, v.capacity() * 2));
}

class RuleBrowse {
 public:
  RuleBrowse(Forms& forms, RuleFile& rules);
  void Run();

 private:
  enum class Filled { kShown, kLeft };

  // Fills the list (and adds a first rule to an empty file); kLeft when the
  // browse is to close.
  Filled Fill();
  // One pass over the rule file; false when Esc came while reading.
  bool ReadRules();
  // Says which rules the pass could not list.
  void TellUnfit();
  void CallForm(KeyCode action);
  // Change and Delete: the highlighted rule read again by its number.
  void CallFormOnRow(KeyCode action);
  // The detail rows for the highlighted row (from 0; -1 for none).
  void ShowDetail(int row);
  // The first row from `from` on (wrapping) whose first or second word
  // begins with `typed`, letter case ignored; -1 for none.
  int Find(std::string_view typed, int from) const;

  Forms& forms_;
  RuleFile& rules_;
  RuleList list_;
  std::string progress_ = std::string(kProgressWidth, ' ');
  // Rules of the last pass whose values do not fit the record.
  std::size_t unfit_ = 0;
  std::string first_unfit_;
  bool told_unfit_ = false;
  std::string listing_ = std::string(kDetailWidth, ' ');
  std::string directory_ = std::string(kDetailWidth, ' ');
  std::string where_ = std::string(kWhereWidth, ' ');
  Form form_;
};

RuleBrowse::RuleBrowse(Forms& forms, RuleFile& rules)
    : forms_(forms), rules_(rules), form_(forms, Rect::Full(), Frame::kBlock) {
  form_.Text(2, 4, "SMART DIRECTORY REDIRECTION - Add file to the correct file list, and move",
             Style::kTitle);
  form_.List(4, 4, kListRows, static_cast<int>(kProgressWidth), list_.lines());
  form_.Display(3, 4, "s74", progress_);
  form_.Button(23, 11, "  &Insert  |");
  form_.Button(23, 25, "  &Change  |");
  form_.Button(23, 39, "  &Delete  |");
  form_.Button(23, 63, "  E&xit  |");
  form_.Display(21, 4, "s51", listing_);
  form_.Display(22, 4, "s51", directory_);
  form_.Display(21, 60, "s18", where_);
  form_.Text(24, 4, kKeyLine, Style::kPrompt);
  form_.EscLeaves();
  form_.OnListMove(kList, [this](int row) { ShowDetail(row); });
  form_.OnListFind(kList, [this](std::string_view typed, int from) { return Find(typed, from); });
}

void RuleBrowse::ShowDetail(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= list_.size()) {
    listing_ = directory_ = std::string(kDetailWidth, ' ');
    where_ = std::string(kWhereWidth, ' ');
  } else {
    const RuleListEntry& e = list_.at(static_cast<std::size_t>(row));
    listing_ = Fit("Listing:   " + e.dest_listing, kDetailWidth);
    directory_ = Fit("Directory: " + e.dest_directory, kDetailWidth);
    const std::string& typed = form_.ListTyped();
    const std::string at = typed.empty()
                               ? std::to_string(row + 1) + " of " + std::to_string(list_.size())
                               : "Find: " + typed;
    where_ =
        Fit(std::string(kWhereWidth - std::min(kWhereWidth, at.size()), ' ') + at, kWhereWidth);
  }
  form_.Redraw(kListing, kWhere);
}

int RuleBrowse::Find(std::string_view typed, int from) const {
  const int count = static_cast<int>(list_.size());
  for (int i = 0; i < count; ++i) {
    const RuleListEntry& e = list_.at(static_cast<std::size_t>((from + i) % count));
    if (StartsWithWord(e.word_one, typed) || StartsWithWord(e.word_two, typed))
      return (from + i) % count;
  }
  return -1;
}

bool RuleBrowse::ReadRules() {
  list_.Clear();
  unfit_ = 0;
  form_.Select(kList, 1);
  bool first_page = true;
  int counter = 1;
  const std::string bar = Repeat(kLightShade, 80);
  if (!rules_.SetByKey().ok()) return true;
  for (;;) {
    if (Status read = rules_.Next(); !read.ok()) {
      // The run passes over a rule whose values do not fit the record and
      // applies the ones after it, so the list goes on too.
      if (read.code() != err::kLayoutMismatch) break;
      const bool at_end = rules_.AtEnd();
      if (!rules_.last().ok()) break;  // the file itself cannot be read: no rule to pass over
      if (unfit_ == 0) first_unfit_ = read.text();
      ++unfit_;
      if (at_end) break;
      continue;
    }
    ++counter;
    if (counter >= kBarRestart) {
      counter = 1;
      progress_ = Fit(" Reading File:", kProgressWidth);
    } else {
      progress_ =
          Fit(" Reading File: " + bar.substr(0, static_cast<std::size_t>(counter)), kProgressWidth);
    }
    form_.Redraw(kProgress);

    if (!list_.Insert(rules_.record(), rules_.RecordNumber()).ok()) break;
    if (first_page) {
      form_.Redraw(kList);
      if (list_.size() >= kListRows) first_page = false;
    }
    forms_.Refresh();

    // The operator may scroll what has been read so far, or leave.
    while (forms_.KeyWaiting()) {
      AcceptResult r = form_.AcceptWaiting();
      if (r.key == key::kEsc) {
        list_.Clear();
        return false;
      }
      form_.Redraw(kList);
    }
  }
  progress_ = std::string(kProgressWidth, ' ');
  form_.Redraw(kProgress);
  return true;
}

void RuleBrowse::TellUnfit() {
  if (unfit_ == 0 || told_unfit_) return;
  // Once per browse: the list is read again after every form call.
  told_unfit_ = true;
  MessageLines lines{"Rules not listed (mend with sqlite3): " + std::to_string(unfit_), "", ""};
  std::string_view text = first_unfit_;
  std::size_t cut = text.size();
  if (cut > kMessageLineWidth) {
    cut = text.rfind(' ', kMessageLineWidth);
    if (cut == std::string_view::npos || cut == 0) cut = kMessageLineWidth;
  }
  lines.line2 = std::string(text.substr(0, cut));
  lines.line3 = std::string(TrimLeft(text.substr(cut)));
  ShowMessageBox(forms_, lines);
}

RuleBrowse::Filled RuleBrowse::Fill() {
  for (;;) {
    if (!ReadRules()) return Filled::kLeft;
    if (!list_.empty()) break;
    const std::uint32_t records = rules_.Records();
    if (records != 0 || !rules_.last().ok()) break;
    // An empty file: the first rule is added at once.
    rules_.ClearCurrent();
    CallForm(key::kIns);
    if (rules_.RecordNumber() == 0) {
      list_.Clear();
      return Filled::kLeft;
    }
  }
  form_.Redraw();
  TellUnfit();
  if (list_.empty()) {
    form_.Select(kInsert);
  } else {
    form_.Select(kList, 1);
  }
  return Filled::kShown;
}

void RuleBrowse::CallForm(KeyCode action) {
  forms_.SetKeyCode(action);
  RunRuleForm(forms_, rules_);
}

void RuleBrowse::CallFormOnRow(KeyCode action) {
  const int row = form_.ListRow(kList);
  if (row == 0) return;
  Status got = rules_.Get(list_.at(static_cast<std::size_t>(row - 1)).record_number);
  if (got.ok()) {
    CallForm(action);
  } else if (got.code() != err::kFileNotFound) {
    (void)ReportFileError(forms_, got, "File Access Error");
  }
  // A rule another station deleted since the filling simply leaves the list.
}

void RuleBrowse::Run() {
  form_.Open();
  if (Fill() == Filled::kLeft) return;
  for (;;) {
    AcceptResult r = form_.Accept();
    if (r.key == key::kEsc) {
      // Esc leaves as Exit does, from any field.
      list_.Clear();
      return;
    }
    const bool pressed = r.key == key::kEnter;
    if (pressed && r.field == kInsert) {
      rules_.ClearCurrent();
      CallForm(key::kIns);
    } else if (pressed && (r.field == kChange || r.field == kDelete) && !list_.empty()) {
      CallFormOnRow(r.field == kChange ? key::kEnter : key::kDel);
    } else if (pressed && r.field == kExit) {
      list_.Clear();
      return;
    } else {
      // The list itself (Enter or Esc on a row), or a button on an empty list.
      form_.Redraw();
      continue;
    }
    if (Fill() == Filled::kLeft) return;
  }
}

}  // namespace

std::string RuleDisplayLine(const RuleRecord& rule) {
  std::string line = PictureN3(rule.priority);
  line += ' ';
  line += Fit(rule.word_one, RuleRecord::kWordWidth);
  line += ' ';
  line += Fit(rule.word_two, RuleRecord::kWordWidth);
  line += ' ';
  line += Fit(rule.dest_listing, RuleRecord::kPathWidth);
  line += ' ';
  line += Fit(rule.dest_directory, RuleRecord::kPathWidth);
  return line;
}

Status RuleList::Insert(const RuleRecord& rule, std::uint32_t record_number) {
  try {
    RuleListEntry entry{record_number,
                        rule.priority,
                        Fit(rule.word_one, RuleRecord::kWordWidth),
                        Fit(rule.word_two, RuleRecord::kWordWidth),
                        std::string(TrimRight(rule.dest_listing)),
                        std::string(TrimRight(rule.dest_directory))};
    std::string line = RuleDisplayLine(rule);
    // Room first, so that the two inserts below cannot fail half-way.
    MakeRoom(entries_);
    MakeRoom(lines_);
    auto at = std::upper_bound(entries_.begin(), entries_.end(), entry, SortsBefore);
    const auto index = at - entries_.begin();
    entries_.insert(at, std::move(entry));
    lines_.insert(lines_.begin() + index, std::move(line));
  } catch (const std::bad_alloc&) {
    return Status::Error(err::kNoMemory, "Not enough memory");
  }
  return Status::Ok();
}

void RuleList::Clear() {
  entries_.clear();
  lines_.clear();
}

void RunRuleBrowse(Forms& forms, RuleFile& rules) {
  Forms::HelpTopicScope help(forms, "BROWSE");
  // Headless, every wait yields Esc, which the browse does not act on once
  // filled: with no operator to press Exit it would never end.
  if (forms.headless()) return;
  OpenRecordFile(forms, rules);
  forms.ClearAlerts();
  RuleBrowse browse(forms, rules);
  browse.Run();
}

}  // namespace dz
