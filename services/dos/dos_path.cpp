// Turns the program's DOS-shaped path texts into host paths. It touches the
// file system only to read directories while matching names without regard to
// case, and the process's current directory in ChangeDirectory.
#include "services/dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "services/dos/dos_view.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
}

// A mapping without its final separators ("/" stays "/").
std::string WithoutFinalSeparator(std::string_view dir) {
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.remove_suffix(1);
  return std::string(dir);
}

// True when `path` lies at or below `dir` (both native, `dir` without a final
// separator unless it is the root).
bool Holds(std::string_view dir, std::string_view path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, dir.size()) != dir) return false;
  return path.size() == dir.size() || path[dir.size()] == '/';
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return parts;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& p : parts) {
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

// "NAME." is NAME on DOS; "." and ".." keep their meaning.
std::string_view WithoutTrailingStop(std::string_view part) {
  if (part.size() > 1 && part.back() == '.' &&
      part.find_first_not_of('.') != std::string_view::npos)
    part.remove_suffix(1);
  return part;
}

// chdir to `host`; a failure names the path as the caller was given it.
Status ChangeTo(const std::string& host, const std::string& shown) {
  if (chdir(host.c_str()) != 0) {
    const int e = errno;
    Status s = Status::FromErrno(e, shown);
    if (e == ENOENT) return Status::Error(err::kPathNotFound, s.text(), shown);
    return s;
  }
  return Status::Ok();
}

}  // namespace

std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  if (name.empty()) return {};
  const std::string in = dir.empty() ? std::string(".") : dir;
  const std::string exact = (in == "/" ? "" : in) + "/" + std::string(name);
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return std::string(name);
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(in.c_str()), closedir);
  if (!d) return {};
  std::string best;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view candidate = e->d_name;
    if (candidate == "." || candidate == ".." || !EqualIgnoringCase(candidate, name)) continue;
    if (best.empty() || PreferredName(candidate, best)) best = candidate;
  }
  return best;
}

DriveTable DriveTable::FromLookup(const std::function<std::string(std::string_view)>& lookup) {
  DriveTable table;
  table.Set('C', "/");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string word = std::string("DRIVE_") + letter;
    std::string value(Trim(lookup(word)));
    if (!value.empty()) table.Set(letter, value);
  }
  return table;
}

void DriveTable::Set(char drive, std::string host_dir) {
  if (!IsLetter(drive)) return;
  drive = UpperAZ(drive);
  std::string_view dir = TrimRight(host_dir);
  if (dir.empty()) {
    drives_.erase(drive);
    return;
  }
  std::string mapped = WithoutFinalSeparator(dir);
  if (mapped[0] != '/') {
    // A relative mapping means the directory as seen from where we started.
    std::string cwd = CurrentDirectory();
    if (!cwd.empty()) mapped = Join(cwd, SplitComponents(mapped));
  }
  drives_[drive] = std::move(mapped);
}

std::string DriveTable::HostDir(char drive) const {
  auto it = drives_.find(UpperAZ(drive));
  return it == drives_.end() ? std::string() : it->second;
}

char DriveTable::DriveOf(std::string_view host_path) const {
  char best = 'C';
  std::size_t best_len = 0;
  bool found = false;
  for (const auto& [letter, dir] : drives_) {
    if (!Holds(dir, host_path)) continue;
    if (!found || dir.size() > best_len) {
      best = letter;
      best_len = dir.size();
      found = true;
    }
  }
  return best;
}

bool IsNativePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool IsDosPath(std::string_view path) {
  return HasDriveLetter(path) || path.find('\\') != std::string_view::npos;
}

char SeparatorOf(std::string_view path) { return IsDosPath(path) ? '\\' : '/'; }

std::string WithFinalSeparator(std::string_view dir) {
  dir = TrimRight(dir);
  if (dir.empty()) return {};
  if (IsSeparator(dir.back())) return std::string(dir);
  if (dir.size() == 2 && HasDriveLetter(dir)) return std::string(dir);
  std::string out(dir);
  out += SeparatorOf(dir);
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out = WithFinalSeparator(dir);
  if (out.empty()) return std::string(name);
  const char sep = SeparatorOf(out);
  while (!name.empty() && IsSeparator(name.front())) name.remove_prefix(1);
  for (char c : name) {
    if (IsSeparator(c)) {
      if (IsSeparator(out.back())) continue;  // "A//B" in a name is one separator
      out += sep;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ResolvePath(const DriveTable& drives, std::string_view path) {
  path = TrimRight(path);
  // The resolved path is `root` followed by `parts`; ".." never climbs above
  // `root`, so a DOS path stays within its drive.
  std::string root;
  std::vector<std::string> parts;
  std::string_view rest = path;

  auto start_at_cwd = [&](const std::string& floor) {
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) {
      root = ".";
      return;
    }
    root = floor;
    std::string_view below = cwd;
    if (floor != "/") below.remove_prefix(floor.size());
    parts = SplitComponents(below);
  };

  if (IsNativePath(path)) {
    root = "/";
  } else if (HasDriveLetter(path)) {
    const char drive = path[0];
    root = drives.HostDir(drive);
    if (root.empty()) return {};
    rest.remove_prefix(2);
    if (rest.empty() || !IsSeparator(rest.front())) {
      // "C:NAME" is relative to the current directory when it lies on that drive.
      std::string cwd = CurrentDirectory();
      if (!cwd.empty() && Holds(root, cwd) && drives.DriveOf(cwd) == UpperAZ(drive))
        start_at_cwd(root);
    }
  } else if (!path.empty() && path[0] == '\\') {
    root = drives.HostDir(drives.DriveOf(CurrentDirectory()));
    if (root.empty()) return {};
  } else {
    start_at_cwd("/");
  }

  bool exists = true;
  for (const std::string& given : SplitComponents(rest)) {
    std::string_view part = WithoutTrailingStop(given);
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      exists = true;  // re-checked by the next lookup
      continue;
    }
    std::string name(part);
    if (exists) {
      std::string match = FindIgnoringCase(Join(root, parts), name);
      if (match.empty()) {
        exists = false;
      } else {
        name = std::move(match);
      }
    }
    parts.push_back(std::move(name));
  }
  return Join(root, parts);
}

std::string CurrentDirectory() {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  std::string out(cwd);
  std::free(cwd);
  return out;
}

Status ChangeDirectory(const DriveTable& drives, std::string_view path) {
  std::string shown(TrimRight(path));
  std::string host = ResolvePath(drives, shown);
  if (host.empty()) return Status::Error(err::kPathNotFound, "the drive is not mapped", shown);
  return ChangeTo(host, shown);
}

Status ChangeToHostDirectory(const std::string& host_path) {
  return ChangeTo(host_path, host_path);
}

std::string DosFormOf(const DriveTable& drives, std::string_view host_dir) {
  const std::string dir = WithoutFinalSeparator(TrimRight(host_dir));
  if (!IsNativePath(dir)) return {};
  const char letter = drives.DriveOf(dir);
  const std::string root = drives.HostDir(letter);
  if (root.empty() || !Holds(root, dir)) return {};
  std::string_view below = dir;
  if (root != "/") below.remove_prefix(root.size());
  std::string out = std::string(1, letter) + ":\\";
  for (const std::string& part : SplitComponents(below)) {
    if (!IsDosName(part)) return {};
    if (out.back() != '\\') out += '\\';
    out += UpperAZ(part);
  }
  // The form must lead back here: a case twin or a name holding a backslash
  // would resolve elsewhere.
  if (ResolvePath(drives, out) != dir) return {};
  return out;
}

std::string_view BaseName(std::string_view path) {
  // A plain loop: a search for any of a set of characters tries each one at every place.
  for (std::size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == '/' || path[i - 1] == '\\') return path.substr(i);
  return path;
}

}  // namespace dz
