// The one way every part of the program opens its record files and tells the
// operator about file errors: the Cause / File / Error report in the stop dialog, and
// OpenRecordFile, which opens a file shared, creates it when missing, mends the rule file's key and
// ends the program (exit codes 47, 46, 32, 90, 4) when the file cannot be used. Touches only the
// file it is handed and the screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rule_file.h"
#include "services/files/text_file.h"
#include "services/forms/forms.h"
#include "services/forms/message_box.h"
#include "services/text/status.h"

namespace dz {

inline constexpr std::size_t kFileErrorReportWidth = 180;

// The 180-character report of `pending` (blank-padded; lines end LF CR):
// "Cause: " and the cause when there is one, "File : " and the file's name
// when it is not blank, "Error: " the code, " - " and the error text.
std::string FileErrorReport(const Status& pending, std::optional<std::string_view> cause);

// False when `pending` is ok. Otherwise shows FileErrorReport in the stop
// dialog and returns true once the operator goes on (choosing to end the
// program ends it from the dialog).
bool ReportFileError(Forms& forms, const Status& pending,
                     std::optional<std::string_view> cause = std::nullopt);

// Returns with the rule file open shared: an open file is kept as it is, a
// missing one is created, an invalid key is rebuilt after one box. Otherwise
// it does not return: a file of another layout ends the program with exit
// code 47 after its box, a key that cannot be rebuilt with 46, a file another
// station holds exclusively with 32 and any other failure (a damaged file, one
// that cannot be read, written or created) with 90 after the report.
void OpenRecordFile(Forms& forms, RuleFile& file);

// For a run that changes nothing (--dry-run): the rule file opened shared as
// it is. A missing or unusable file stays closed and reads as no rules;
// nothing is created or mended. Says nothing.
void OpenRecordFileAsItIs(RuleFile& file);

// The same for a text file (a destination listing): opened shared, an empty
// file made when it is missing (an existing one is never emptied); a listing
// that cannot be used ends the program with 4 after the report.
void OpenRecordFile(Forms& forms, TextFile& file, const std::string& host_path,
                    const std::string& shown_name);

}  // namespace dz
