// DOS-shaped path texts (C:\PCB\MAIN, \DEBUGNFO.TXT, NAME.) turned into host
// paths. A text that begins with "/" is a native host path; a drive letter or a
// rooted text without one goes through the drive table; anything else is
// relative to the current directory. Every component resolves without regard
// to the case of a to z, an exact host match winning.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "services/text/status.h"

namespace dz {

class DriveTable {
 public:
  // DRIVE_A .. DRIVE_Z through `lookup` (command words, settings file,
  // environment). C: maps to the host root when nothing is set.
  static DriveTable FromLookup(const std::function<std::string(std::string_view)>& lookup);

  void Set(char drive, std::string host_dir);
  // Host directory of a drive letter (any case); empty when unmapped.
  std::string HostDir(char drive) const;
  // The drive whose mapping holds `host_path`, the longest mapping winning; 'C' otherwise.
  char DriveOf(std::string_view host_path) const;

 private:
  std::map<char, std::string> drives_;
};

// The entry of directory `dir` (empty: the current one) that `name` means:
// the exact name when it exists, else a name equal ignoring case (the one
// PreferredName picks); empty when there is none. Reads the directory only.
std::string FindIgnoringCase(const std::string& dir, std::string_view name);

// True for "/..." texts.
bool IsNativePath(std::string_view path);
// True for texts written in DOS form (a drive letter, or containing a backslash).
bool IsDosPath(std::string_view path);

// The separator of a path's own form: '/' for native or relative texts without
// a backslash, '\\' for DOS texts.
char SeparatorOf(std::string_view path);

// `dir` with its form's separator appended, unless it already ends with one or
// is a root ("/", "C:\", "C:"). Trailing blanks are removed first.
std::string WithFinalSeparator(std::string_view dir);
// `dir` (with WithFinalSeparator) followed by `name`.
std::string JoinPath(std::string_view dir, std::string_view name);

// The last component of a path text ('\' or '/' separated).
std::string_view BaseName(std::string_view path);

// Host path of a DOS or native path text, relative to the process's current
// directory. Existing components are matched ignoring case; missing ones keep
// the case given. "NAME." means NAME. Trailing blanks of the text are ignored.
// ".." never climbs above the root of the path's drive. Empty for a drive
// letter that has no mapping.
std::string ResolvePath(const DriveTable& drives, std::string_view path);

// The current directory (a native path) and changing it; `path` may be DOS.
std::string CurrentDirectory();
Status ChangeDirectory(const DriveTable& drives, std::string_view path);
// Changes to a host path exactly as the host spells it (a name in the current
// directory, "..", or a native path): no DOS rules, no case matching, so a
// name holding a backslash or a blank still means itself.
Status ChangeToHostDirectory(const std::string& host_path);

// The DOS form of a host directory ("C:\PCB\MAIN", "C:\" for a drive root)
// under the drive whose mapping holds it, when every component below the
// mapping is a DOS name and the form resolves back to that very directory
// (a case twin would not); empty otherwise.
std::string DosFormOf(const DriveTable& drives, std::string_view host_dir);

}  // namespace dz
