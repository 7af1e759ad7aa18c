// The settings shared by start-up, the set-up screen and the finder for the
// whole life of the program. Texts are held at their field widths.
#pragma once

#include <cstdint>
#include <string>

#include "services/text/fixed_text.h"

namespace dz {

struct RunSettings {
  static constexpr std::size_t kSearchDirectoryWidth = 60;
  static constexpr std::size_t kExportFileWidth = 64;  // with the terminator
  static constexpr std::size_t kImportSpecWidth = 64;
  static constexpr std::size_t kAddMsgWidth = 60;
  static constexpr std::size_t kAddSpecWidth = 46;
  static constexpr std::size_t kRuleFileNameWidth = 64;  // with the terminator
  static constexpr std::size_t kLaunchDirectoryWidth = 80;

  std::string search_directory = Fit("", kSearchDirectoryWidth);  // SearchDirectory
  std::string export_file;                                        // ExportFile (zero-terminated)
  std::string import_spec = Fit("", kImportSpecWidth);            // ImportSpec
  std::string use_smart = " ";                                    // UseSmart, "Y" or "N"
  std::string add_diz = " ";                                      // AddDiz
  std::string add_msg = Fit("", kAddMsgWidth);                    // AddMsg
  std::string add_spec = Fit("", kAddSpecWidth);                  // AddSpec
  std::uint8_t recheck = 0;                                       // Recheck
  std::uint8_t debug_level = 0;                                   // DebugLevel
  std::uint8_t run_mode = 0;                                      // RunMode: 1 interactive, 2 batch
  std::string rule_file_name;                                     // RuleFileName (zero-terminated)
  std::string launch_directory;                                   // LaunchDirectory
};

}  // namespace dz
