#include "shell/batch_settings.h"

#include <array>

#include "services/dos/dos_path.h"
#include "services/settings/finder_words.h"
#include "services/text/fixed_text.h"

namespace dz {

std::uint8_t DebugLevelFrom(const StartupValues& values) {
  static constexpr std::array<std::string_view, 5> kWords = {"DEBUG", "DEBUGDIZ", "DEBUGGONE",
                                                             "DEBUGEXT", "DEBUGRM"};
  std::uint8_t level = 0;
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (!IsBlank(values.Any(kWords[i]))) level = static_cast<std::uint8_t>(i + 1);
  return level;
}

std::string RuleFileNameFor(std::string_view launch_directory) {
  return JoinPath(TrimRight(launch_directory), "SMARTDIR");
}

bool WantsInteractive(const StartupValues& values) {
  std::string int_value = values.FromCommand("INT");
  if (!int_value.empty() && UpperAZ(int_value[0]) == 'Y') return true;
  return UpperAZ(TrimRight(values.FromCommand("1"))) == "INT";
}

namespace {

// One settings word and the field it fills.
struct BatchWord {
  std::string_view word;
  std::string RunSettings::*field;
  std::size_t width;
};

}  // namespace

void FillBatchSettings(const StartupValues& values, RunSettings& settings,
                       std::vector<std::string>& refused) {
  static const std::array<BatchWord, 5> kTexts = {{
      {"MSG", &RunSettings::add_msg, RunSettings::kAddMsgWidth},
      {"SPEC", &RunSettings::add_spec, RunSettings::kAddSpecWidth},
      {"D", &RunSettings::search_directory, RunSettings::kSearchDirectoryWidth},
      {"I", &RunSettings::import_spec, RunSettings::kImportSpecWidth},
      {"E", &RunSettings::export_file, RunSettings::kExportFileWidth - 1},
  }};
  RunSettings next = settings;
  std::string diz = values.FromSettings("DIZ");
  next.add_diz = Fit(diz, 1);
  for (const BatchWord& w : kTexts) {
    std::string value = values.FromSettings(w.word);
    if (TrimRight(value).size() > w.width) {
      refused.push_back(std::string(w.word));
      continue;
    }
    next.*w.field =
        w.field == &RunSettings::export_file ? std::string(TrimRight(value)) : Fit(value, w.width);
  }

  std::string smart = values.FromSettings("S");
  next.use_smart = Fit(smart, 1);
  if (next.use_smart == "O") next.use_smart = StartsWithIgnoringCase(smart, "ON") ? "Y" : "N";
  std::string recheck = values.FromSettings("R");
  next.recheck =
      (!recheck.empty() && UpperAZ(recheck[0]) == 'Y') || StartsWithIgnoringCase(recheck, "ON") ? 1
                                                                                                : 0;
  next.use_smart = UpperAZ(next.use_smart[0]) == 'Y' ? "Y" : "N";
  for (std::string& word : OverlongFinderWords(values)) refused.push_back(std::move(word));
  if (refused.empty()) settings = std::move(next);
}

bool HasImportAndExport(const RunSettings& settings) {
  return !IsBlank(settings.import_spec) && !IsBlank(settings.export_file);
}

}  // namespace dz
