#include "finder/own_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "rules/rule_file.h"
#include "services/dos/dos_path.h"
#include "services/settings/settings_words.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const std::string& host_path) {
  struct stat st {};
  if (host_path.empty() || ::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

}  // namespace

std::vector<OwnFile> LeaveOutOwnFiles(const ProgramState& program,
                                      const std::string& search_host_dir,
                                      std::vector<FileEntry>& files) {
  struct Candidate {
    std::string host_path;
    const char* what;
  };
  // Relative names resolve as the run resolves them: the search directory
  // is current by now.
  std::vector<Candidate> candidates = {
      {ResolvePath(program.drives, program.settings.export_file), "the export listing"},
      {program.settings_file, "the settings file"},
      {program.rules != nullptr ? program.rules->host_path() : std::string(), "the rule file"},
      {ResolvePath(program.drives, TrimRight(program.values.Any("MSG"))), "the message file"},
      {program.log_file, "the log file"},
      {program.report_file, "the report file"},
  };
  std::vector<OwnFile> found;
  std::vector<Identity> seen;
  for (const Candidate& c : candidates) {
    std::optional<Identity> id = IdentityOf(c.host_path);
    if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
    // Only the listed name that the own file's name upper-cases to can be
    // it; the identity check settles names that differ only in case.
    std::string name = UpperAZ(std::filesystem::path(c.host_path).filename().string());
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const FileEntry& f) { return TrimRight(f.name) == name; });
    if (it == files.end()) continue;
    if (IdentityOf(ResolvePath(DriveTable(), JoinPath(search_host_dir, name))) != id) continue;
    seen.push_back(*id);
    found.push_back({name, c.what});
    files.erase(it);
  }
  return found;
}

std::vector<std::string> SettingsFileNotes(const ProgramState& program) {
  std::string file = program.settings_file.empty()
                         ? std::string()
                         : std::filesystem::path(program.settings_file).filename().string();
  return IneffectiveSettingsLines(program.values.settings_lines(), file);
}

}  // namespace dz
