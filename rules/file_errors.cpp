#include "rules/file_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "services/forms/message_box.h"
#include "services/text/exit_codes.h"
#include "services/text/fixed_text.h"
#include "services/text/program_exit.h"

namespace dz {

namespace {

constexpr std::string_view kLineEnd = "\n\r";
constexpr std::string_view kOpenFailed = "File could not be opened";

// The report is a fixed text of 180 characters: every step is cut to it.
std::string Report(std::string_view s) { return Fit(s, kFileErrorReportWidth); }

// Step 3 of OpenRecordFile: the report, then the end with `code` when there
// was one (never 0: a file that cannot be used is no success).
void ReportOrReturn(Forms& forms, const Status& pending, int code) {
  if (ReportFileError(forms, pending, kOpenFailed)) EndProgram(code);
}

}  // namespace

std::string FileErrorReport(const Status& pending, std::optional<std::string_view> cause) {
  std::string text = Report("");
  if (cause) text = Report("Cause: " + std::string(*cause) + std::string(kLineEnd));
  if (!IsBlank(pending.file())) {
    text =
        Report(std::string(TrimRight(text)) + "File : " + pending.file() + std::string(kLineEnd));
  }
  text = Report(std::string(TrimRight(text)) + "Error: " + std::to_string(pending.code()) + " - " +
                pending.text() + std::string(kLineEnd));
  return text;
}

bool ReportFileError(Forms& forms, const Status& pending, std::optional<std::string_view> cause) {
  if (pending.ok()) return false;
  forms.StopDialog(FileErrorReport(pending, cause));
  return true;
}

// A shared open neither creates a missing file nor mends a key.
void OpenRecordFileAsItIs(RuleFile& file) { (void)file.Open(RuleFile::kShared); }

void OpenRecordFile(Forms& forms, RuleFile& file) {
  Status s = file.Open(RuleFile::kShared);
  switch (s.code()) {
    case err::kNone:
    case err::kAlreadyOpen:
      return;
    case err::kFileNotFound:
      s = file.Create();
      // A create that failed is the error worth reporting, not the open after it.
      if (s.ok()) s = file.Open(RuleFile::kShared);
      if (s.ok()) return;
      break;
    case err::kLayoutMismatch:
      ShowMessageBox(forms, {"      Data file mismatch", " Try again with the correct file",
                             "   Press OK to return to DOS"});
      EndProgram(kExitLayoutMismatch);
    case err::kKeyInvalid: {
      ShowMessageBox(forms, {"   Key file is invalid", "", "Press OK to rebuild keyfile"});
      Status r = file.Open(RuleFile::kExclusive);
      if (file.is_open()) r = file.RebuildKeys();
      if (!r.ok()) {
        file.Close();  // r is what is told
        // Other stations are the usual reason; anything else is named, so
        // the operator is not sent looking for stations that are not there.
        std::string why = "while other stations are using it";
        if (r.code() != err::kSharing) why = std::to_string(r.code()) + " - " + r.text();
        ShowMessageBox(forms,
                       {"  The file cannot be repaired", why, "   Press OK to return to DOS"});
        EndProgram(kExitKeyIndexInvalid);
      }
      file.Close();
      s = file.Open(RuleFile::kShared);
      break;
    }
    default:
      break;
  }
  // Another station's exclusive hold is the work held elsewhere; anything
  // else leaves a rule file that cannot be read or written.
  ReportOrReturn(forms, s, s.code() == err::kSharing ? kExitInUse : kExitRuleFileDamaged);
}

void OpenRecordFile(Forms& forms, TextFile& file, const std::string& host_path,
                    const std::string& shown_name) {
  if (file.is_open()) return;
  const ShareMode shared = ShareMode::FromDosCode(0x42);
  Status s = file.Open(host_path, shared, shown_name);
  if (s.code() == err::kFileNotFound) {
    s = CreateEmptyFile(host_path, shown_name);
    if (s.ok()) s = file.Open(host_path, shared, shown_name);
  }
  ReportOrReturn(forms, s, kExitNotAllDone);
}

}  // namespace dz
