// The rule update form. It edits the rule file's record buffer in place (the
// priority goes through a wider variable, so that a number past 255 can be
// refused instead of wrapped) and writes it on Ok. Every message goes through
// the one message box; unexpected read errors also through ReportFileError.

#include "rules/rule_form.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "rules/file_errors.h"
#include "services/forms/form.h"
#include "services/forms/message_box.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

enum Field {
  kActionMessage = 1,
  kPriority,
  kWordOne,
  kWordTwo,
  kDestListing,
  kDestDirectory,
  kOk,
  kCancel
};

enum class Action { kNone = 0, kAdd = 1, kChange = 2, kDelete = 3 };

constexpr std::size_t kActionWidth = 30;
constexpr std::size_t kPositionWidth = 10;
constexpr unsigned kHighestPriority = 255;

std::string Centred(std::string_view text, std::size_t width) {
  std::size_t left = text.size() < width ? (width - text.size()) / 2 : 0;
  return Fit(std::string(left, ' ') + std::string(text), width);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

const MessageLines kLocked = {"The Record is locked by another workstation ",
                              "when you return to the entry FORM choose OK ",
                              "to try the update again, or CANCEL to abort "};
const MessageLines kChangedElsewhere = {"The Record was changed by another station ",
                                        "your screen now reflects the changed data ",
                                        "OK button to continue, or CANCEL to abort "};
const MessageLines kPriorityRange = {"The priority must be a number from 0 to 255.", "", ""};
const MessageLines kFileLocked = {"The rule file is locked by another station;",
                                  "nothing was written. Ok tries again,", "Cancel gives up."};

// Row 15 is free inside the form: the keys it takes.
constexpr std::string_view kKeyLine = "F1 Help  Tab Next  Shift+Tab Back  Alt+O Ok  Esc Cancel";

// While the rule file is waited for, a line over the form says so; Esc
// stops the wait. The line goes when the wait (or the write) is over.
class LockWait {
 public:
  LockWait(Forms& forms, RuleFile& rules) : forms_(forms), rules_(rules) {
    rules_.SetWaitWatcher([this] { return StillWaiting(); });
  }
  ~LockWait() { rules_.SetWaitWatcher({}); }
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;

 private:
  bool StillWaiting() {
    if (forms_.headless()) return true;
    if (!shown_) {
      shown_ = std::make_unique<Window>(forms_, Rect::Centred(5, 60), Frame::kBlock);
      shown_->Write(2, 4, "Waiting for the rule file: another station holds it.");
      shown_->Write(3, 4, "Esc stops waiting.", Style::kPrompt);
      forms_.Refresh();
    }
    while (forms_.KeyWaiting()) {
      if (forms_.WaitKey() == key::kEsc) return false;
    }
    return true;
  }

  Forms& forms_;
  RuleFile& rules_;
  std::unique_ptr<Window> shown_;
};

class RuleForm {
 public:
  RuleForm(Forms& forms, RuleFile& rules);
  // False when the key code in force names no action (nothing was opened).
  bool Open();
  void Run();

 private:
  enum class Next { kEdit, kClose };

  Next CarryOut();
  Next Change();
  Next Delete();
  Next CheckResult(const Status& result);
  // Esc: the stored rule back into the buffer (nothing for an add).
  void ReadBack();
  // The buffer's values on the form again, after a read replaced them.
  void ShowRecord();
  // The same, keeping the priority the operator typed.
  void ShowRecordKeeping();
  bool PriorityFits();
  void NormaliseDirectory();
  void OnlyCancel();
  Status Keep(const RuleRecord& copy);
  // A locked file (kBusy): the operator's values stay on the form for Ok to try again.
  Next TryAgainLater();

  Forms& forms_;
  RuleFile& rules_;
  Form form_;
  Action action_ = Action::kNone;
  std::string action_message_ = std::string(kActionWidth, ' ');
  std::string saved_position_ = std::string(kPositionWidth, ' ');
  // Entry 0: the rule as last read; entry 1: the operator's values at the last Ok.
  std::vector<RuleRecord> saved_records_;
  // Delete: the rule as the form shows it; only that rule is ever deleted.
  RuleRecord shown_;
  std::optional<LockWait> wait_;
  std::uint16_t priority_ = 0;
  int last_field_ = 0;
};

RuleForm::RuleForm(Forms& forms, RuleFile& rules)
    : forms_(forms), rules_(rules), form_(forms, Rect::Centred(16, 76), Frame::kBlock) {
  RuleRecord& r = rules_.record();
  form_.Text(2, 17, "Update Smart Directory Redirection Information", Style::kTitle);
  form_.Display(4, 24, "s30", action_message_);
  form_.Prompt(7, 4, "Priority:");
  form_.Entry(7, 28, "n3", priority_);
  form_.Prompt(8, 4, "Word One:");
  form_.Entry(8, 28, "s15", r.word_one);
  form_.Prompt(9, 4, "Word Two:");
  form_.Entry(9, 28, "s15", r.word_two);
  form_.Prompt(10, 4, "Destination Listing:");
  form_.Entry(10, 28, "s40", r.dest_listing);
  form_.Prompt(11, 4, "Destination Directory:");
  form_.Entry(11, 28, "s40", r.dest_directory);
  form_.Button(14, 22, "  &Ok  |");
  form_.Button(14, 42, "  &Cancel  |");
  form_.Text(15, 4, kKeyLine, Style::kPrompt);
  // Esc cancels from any field, buttons included.
  form_.EscLeaves();
}

Status RuleForm::Keep(const RuleRecord& copy) {
  try {
    saved_records_.push_back(copy);
  } catch (const std::bad_alloc&) {
    return Status::Error(err::kNoMemory, "Not enough memory");
  }
  return Status::Ok();
}

bool RuleForm::Open() {
  const KeyCode k = forms_.key_code();
  bool copies_failed = false;
  if (k == key::kIns) {
    action_ = Action::kAdd;
    action_message_ = Centred("Record will be added", kActionWidth);
    rules_.record().Clear();
  } else if (k == key::kEnter || k == key::kListSelect) {
    action_ = Action::kChange;
    action_message_ = Centred("Record will be changed", kActionWidth);
    Status s = Keep(rules_.record());
    if (s.ok()) s = Keep(rules_.record());
    if (!s.ok()) {
      ShowMessageBox(forms_, {"Not Enough Memory to proceed", "with this operation . . . . ", ""});
      copies_failed = true;
    }
    saved_position_ = Fit(rules_.Position(), kPositionWidth);
  } else if (k == key::kDel) {
    action_ = Action::kDelete;
    action_message_ = Centred("Select OK to delete", kActionWidth);
    saved_position_ = Fit(rules_.Position(), kPositionWidth);
    shown_ = rules_.record();
  } else {
    return false;
  }
  priority_ = rules_.record().priority;
  form_.Open();
  if (action_ == Action::kDelete) {
    // The rule is shown, not edited.
    form_.Disable();
    form_.Enable(kOk, kCancel);
  }
  if (copies_failed) OnlyCancel();
  form_.Redraw();
  return true;
}

void RuleForm::Run() {
  for (;;) {
    if (form_.Completed()) {
      if (CarryOut() == Next::kClose) return;
      if (form_.Completed()) form_.Select(last_field_);
      continue;
    }
    AcceptResult r = form_.Accept();
    last_field_ = r.field;
    if (r.key == key::kEsc) {
      ReadBack();
      return;
    }
    switch (r.field) {
      case kPriority:
        (void)PriorityFits();
        break;
      case kDestDirectory:
        NormaliseDirectory();
        break;
      case kOk:
        if (action_ != Action::kDelete) {
          if (!PriorityFits()) break;
          // Leaving the field by a hot letter or a click did not report it.
          NormaliseDirectory();
        }
        form_.Select(kActionMessage);
        form_.Complete();
        break;
      case kCancel:
        if (priority_ <= kHighestPriority) {
          rules_.record().priority = static_cast<std::uint8_t>(priority_);
        }
        return;
      default:
        break;
    }
  }
}

bool RuleForm::PriorityFits() {
  if (priority_ <= kHighestPriority) return true;
  ShowMessageBox(forms_, kPriorityRange);
  form_.Select(kPriority);
  return false;
}

void RuleForm::NormaliseDirectory() {
  std::string& dir = rules_.record().dest_directory;
  dir = NormaliseDestinationDirectory(dir);
  form_.Redraw(kDestDirectory);
}

void RuleForm::OnlyCancel() {
  form_.Disable();
  form_.Enable(kCancel);
  form_.Select(kCancel);
}

void RuleForm::ShowRecord() {
  priority_ = rules_.record().priority;
  form_.Redraw();
}

void RuleForm::ShowRecordKeeping() {
  // The priority typed stays as typed (the buffer holds only a byte).
  const std::uint16_t typed = priority_;
  form_.Redraw();
  priority_ = typed;
  form_.Redraw(kPriority);
}

void RuleForm::ReadBack() {
  (void)rules_.ResetToPosition(saved_position_);
  (void)rules_.Next();
}

RuleForm::Next RuleForm::TryAgainLater() {
  wait_.reset();
  rules_.Release();
  ShowMessageBox(forms_, kFileLocked);
  ShowRecordKeeping();
  form_.Select(kOk);
  return Next::kEdit;
}

RuleForm::Next RuleForm::CarryOut() {
  wait_.emplace(forms_, rules_);
  Next next = Next::kClose;
  switch (action_) {
    case Action::kAdd:
      rules_.record().priority = static_cast<std::uint8_t>(priority_);
      next = CheckResult(rules_.Add());
      break;
    case Action::kChange:
      rules_.record().priority = static_cast<std::uint8_t>(priority_);
      next = Change();
      break;
    case Action::kDelete:
      next = Delete();
      break;
    case Action::kNone:
      break;
  }
  wait_.reset();
  return next;
}

RuleForm::Next RuleForm::Change() {
  saved_records_.at(1) = rules_.record();
  const RuleRecord last_read = saved_records_.at(0);

  (void)rules_.ResetToPosition(saved_position_);
  rules_.Hold();
  Status read = rules_.Next();
  wait_.reset();  // a box may follow; the next write waits with a line of its own
  if (read.ok()) {
    if (!rules_.record().SameAs(last_read)) {
      // Another station's rule wins; a second Ok compares with it.
      saved_records_.at(0) = rules_.record();
      ShowMessageBox(forms_, kChangedElsewhere);
      ShowRecord();
      form_.Select(last_field_);
      return Next::kEdit;
    }
    rules_.record() = saved_records_.at(1);
    wait_.emplace(forms_, rules_);
    return CheckResult(rules_.Put());
  }
  if (read.code() == err::kRecordHeld) {
    ShowMessageBox(forms_, kLocked);
    rules_.Release();
    rules_.record() = saved_records_.at(1);
    form_.Select(last_field_);
    return Next::kEdit;
  }
  if (read.code() == err::kBusy) {
    rules_.record() = saved_records_.at(1);
    return TryAgainLater();
  }
  (void)ReportFileError(forms_, read, "File Access Error");
  rules_.Release();
  saved_records_.clear();
  OnlyCancel();
  return Next::kEdit;
}

RuleForm::Next RuleForm::Delete() {
  (void)rules_.ResetToPosition(saved_position_);
  rules_.Hold();
  Status read = rules_.Next();
  wait_.reset();  // a box may follow; the next write waits with a line of its own
  if (read.code() == err::kBusy) {
    rules_.record() = shown_;
    return TryAgainLater();
  }
  // The rule is gone from where it was, or another rule took its number
  // since the form showed it: nothing to delete.
  const bool moved = Fit(rules_.Position(), kPositionWidth) != saved_position_;
  if (moved || (read.ok() && !rules_.record().SameAs(shown_))) {
    rules_.Release();
    saved_records_.clear();
    return Next::kClose;
  }
  if (read.code() == err::kRecordHeld) {
    ShowMessageBox(forms_, kLocked);
    rules_.Release();
    form_.Select(last_field_);
    return Next::kEdit;
  }
  if (!read.ok()) {
    (void)ReportFileError(forms_, read, "Unable to process current Record");
    ShowMessageBox(forms_, {"", "Unable to continue, Press OK to exit", ""});
    saved_records_.clear();
    return Next::kClose;
  }
  wait_.emplace(forms_, rules_);
  return CheckResult(rules_.Delete());
}

RuleForm::Next RuleForm::CheckResult(const Status& result) {
  wait_.reset();
  if (result.ok()) {
    saved_records_.clear();
    return Next::kClose;
  }
  if (result.code() == err::kDuplicateKey) {
    MessageLines lines = {"This record creates a duplicate key entry",
                          "The unique key field(s) are listed below: ", ""};
    if (rules_.IsDuplicate()) lines.line3 = "[Priority, Word One, Word Two]";
    ShowMessageBox(forms_, lines);
    form_.Select(kActionMessage);
    form_.Redraw();
    return Next::kEdit;
  }
  if (result.code() == err::kBusy) return TryAgainLater();
  const char* what = action_ == Action::kAdd      ? "Error attempting to ADD Record"
                     : action_ == Action::kChange ? "Error attempting to CHANGE Record"
                                                  : "Error attempting to DELETE Record";
  ShowMessageBox(forms_, {what, "The file: SMART   could not be updated",
                          "Code:" + std::to_string(result.code()) + ": " + result.text()});
  rules_.Release();
  saved_records_.clear();
  OnlyCancel();
  form_.Redraw();
  return Next::kEdit;
}

}  // namespace

std::string NormaliseDestinationDirectory(std::string_view value) {
  constexpr std::size_t width = RuleRecord::kPathWidth;
  std::string_view t = Trim(value);
  if (t.empty()) return Fit("\\", width);
  const bool native = t.front() == '/';
  std::string dir = native ? std::string(t) : UpperAZ(t);
  if (!IsSeparator(dir.back()) && dir.size() < width) dir += native ? '/' : '\\';
  return Fit(dir, width);
}

void RunRuleForm(Forms& forms, RuleFile& rules) {
  Forms::HelpTopicScope help(forms, "FORM");
  forms.ClearAlerts();
  {
    RuleForm form(forms, rules);
    if (form.Open()) form.Run();
  }
  // Whichever way the form closed, no hold of this station outlives it.
  rules.Release();
}

}  // namespace dz
