// The settings file DIZSCOUT.INI and the command words: the lines and words
// as the start-up value lookup reads them, the batch settings filled from
// them, and the drive table and path resolution they set up. The input is
// split at the first NUL: command tail before it, settings file after.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "services/dos/dos_path.h"
#include "services/settings/run_settings.h"
#include "services/settings/startup_values.h"
#include "shell/batch_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string_view all = fuzz::AsText(data, size);
  const std::size_t nul = all.find('\0');
  const std::string_view tail = all.substr(0, nul);
  const std::string_view ini =
      nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);

  std::vector<std::string> words = StartupValues::SplitCommandTail(tail);
  // Joining and splitting again must give the same words.
  if (StartupValues::SplitCommandTail(StartupValues::BuildCommandTail(words)) != words)
    __builtin_trap();

  StartupValues values(std::move(words), StartupValues::ParseSettingsText(ini),
                       [](std::string_view) { return std::string(); });
  RunSettings settings;
  std::vector<std::string> refused;
  FillBatchSettings(values, settings, refused);
  (void)DebugLevelFrom(values);
  (void)WantsInteractive(values);
  (void)HasImportAndExport(settings);
  (void)RuleFileNameFor(settings.search_directory);

  DriveTable drives =
      DriveTable::FromLookup([&](std::string_view name) { return values.Any(name); });
  for (const std::string& path :
       {settings.search_directory, settings.import_spec, settings.export_file}) {
    (void)ResolvePath(drives, path);
    (void)ResolvePath(drives, WithFinalSeparator(path));
  }
  return 0;
}
