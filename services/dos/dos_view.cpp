// Lists a host directory as a DOS program would have seen it. Reads the
// directory and the entries' attributes; changes nothing.
#include "services/dos/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "services/dos/name_stats.h"
#include "services/dos/wildcard.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool IsDosNamePart(std::string_view part, std::size_t max) {
  if (part.empty() || part.size() > max) return false;
  for (char c : part) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// `host_dir` opened for reading ("." when empty); null when it cannot be,
// the view's status saying why.
DirHandle OpenForView(std::string_view host_dir, DirectoryView& view) {
  const std::string dir_path(host_dir.empty() ? std::string_view(".") : host_dir);
  DirHandle dir(opendir(dir_path.c_str()));
  if (!dir) {
    const int e = errno;
    Status s = Status::FromErrno(e, std::string(host_dir));
    if (e == ENOENT) s = Status::Error(err::kPathNotFound, s.text(), std::string(host_dir));
    view.status = s;
  }
  return dir;
}

// True when the mask matches every DOS name ("*.*", "????????.???").
bool MatchesEverything(std::string_view mask) {
  return MatchesMask("A", mask) && MatchesMask("ABCDEFGH.IJK", mask) && MatchesMask("B.C", mask);
}

struct Candidate {
  DosEntry entry;
  bool regular = false;
};

}  // namespace

bool PreferredName(std::string_view a, std::string_view b) {
  const bool a_upper = UpperAZ(a) == a;
  const bool b_upper = UpperAZ(b) == b;
  if (a_upper != b_upper) return a_upper;
  return a < b;
}

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsDosNamePart(name, 8);
  return IsDosNamePart(name.substr(0, dot), 8) && IsDosNamePart(name.substr(dot + 1), 3);
}

namespace {

// The DOS view; without `details` the sizes and times are left at 0 and a
// file is stat'ed only when the directory does not tell its type.
DirectoryView View(std::string_view host_dir, std::string_view mask, bool with_directories,
                   bool details) {
  DirectoryView view;
  DirHandle handle = OpenForView(host_dir, view);
  if (!handle) return view;
  DIR* dir = handle.get();
  const int dfd = dirfd(dir);
  const bool mask_takes_all = MatchesEverything(mask);

  std::vector<Candidate> candidates;
  std::unordered_map<std::string, std::size_t> shown;  // DOS name -> candidate shown
  std::vector<std::string> long_names;
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden files
    // A name the mask cannot take needs no stat: a search for one capture
    // file in a directory of ten thousand uploads stays cheap.
    const bool dos_name = IsDosName(name);
    std::string upper = dos_name ? UpperAZ(name) : std::string();
    if (dos_name ? !MatchesMask(upper, mask) : !mask_takes_all) continue;
    struct stat st {};
    if (details || (e->d_type != DT_REG && e->d_type != DT_DIR)) {
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    } else {
      st.st_mode = e->d_type == DT_REG ? S_IFREG : S_IFDIR;
    }
    const bool regular = S_ISREG(st.st_mode);
    const bool directory = S_ISDIR(st.st_mode);
    if (!regular && !directory) continue;  // links, devices, sockets, pipes
    if (!dos_name) {
      if (regular) long_names.emplace_back(name);
      continue;
    }
    Candidate c;
    c.regular = regular;
    c.entry.name = std::move(upper);
    c.entry.host_name = std::string(name);
    c.entry.size = static_cast<std::int64_t>(st.st_size);
    c.entry.is_directory = directory;
    c.entry.mtime = static_cast<std::int64_t>(st.st_mtime);
    auto [it, added] = shown.try_emplace(c.entry.name, candidates.size());
    if (!added && PreferredName(name, candidates[it->second].entry.host_name)) {
      it->second = candidates.size();
    }
    candidates.push_back(std::move(c));
  }

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (shown[c.entry.name] != i) {
      if (c.regular) view.not_dos.push_back(c.entry.host_name);
      continue;
    }
    if (c.entry.is_directory && !with_directories) continue;
    view.entries.push_back(std::move(c.entry));
  }
  if (mask_takes_all) {
    for (std::string& n : long_names) view.not_dos.push_back(std::move(n));
  }
  return view;
}

}  // namespace

DirectoryView ListDirectory(std::string_view host_dir, std::string_view mask,
                            bool with_directories) {
  return View(host_dir, mask, with_directories, true);
}

DirectoryView ListDirectoryNames(std::string_view host_dir, std::string_view mask) {
  return View(host_dir, mask, false, false);
}

DirectoryView ListSubdirectories(std::string_view host_dir) {
  DirectoryView view;
  DirHandle handle = OpenForView(host_dir, view);
  if (!handle) return view;
  DIR* dir = handle.get();
  const int dfd = dirfd(dir);
  std::unordered_map<std::string, std::size_t> shown;  // DOS name -> entry shown under it
  while (const dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden directories
    // The type from the directory itself spares a stat for every file of a
    // large upload directory; links and unknown types need one.
    if (e->d_type != DT_DIR) {
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (fstatat(dfd, e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    DosEntry entry;
    entry.host_name = std::string(name);
    entry.is_directory = true;
    if (IsDosName(name)) {
      std::string upper = UpperAZ(name);
      auto [it, added] = shown.try_emplace(upper, view.entries.size());
      if (added) {
        entry.name = std::move(upper);
      } else if (PreferredName(name, view.entries[it->second].host_name)) {
        view.entries[it->second].name.clear();
        it->second = view.entries.size();
        entry.name = std::move(upper);
      }
    }
    view.entries.push_back(std::move(entry));
  }
  return view;
}

namespace {

// Directories in a lean list carry this size until their twins are settled.
constexpr std::int64_t kDirectory = -1;

}  // namespace

DosFileList ListDosFiles(std::string_view host_dir) {
  DosFileList list;
  DirectoryView opened;
  DirHandle handle = OpenForView(host_dir, opened);
  if (!handle) {
    list.status = opened.status;
    return list;
  }
  DIR* dir = handle.get();
  const int dfd = dirfd(dir);
  std::vector<std::string> long_names;
  {
    // One pass: reading a directory of many thousand names again costs the
    // file system as much as the first time. The names are kept end to end
    // while their sizes are looked up, all at once, and let go of before the
    // sort, so that memory grows by little more than the list.
    std::string names;
    while (const dirent* e = readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.empty()) continue;
      if (name[0] == '.') {
        if (name != "." && name != "..") list.hidden.emplace_back(name);
        continue;
      }
      // What the directory says is no file or directory needs no look.
      if (e->d_type != DT_UNKNOWN && e->d_type != DT_REG && e->d_type != DT_DIR) continue;
      names.append(name);
      names.push_back('\0');
    }
    std::vector<const char*> starts;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1)
      starts.push_back(names.data() + at);
    const std::vector<NameStat> stats = StatNames(dfd, starts);
    list.files.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::string_view name = starts[i];
      const bool regular = stats[i].kind == NameKind::kRegular;
      if (!regular && stats[i].kind != NameKind::kDirectory) continue;
      if (!IsDosName(name)) {
        if (regular) long_names.emplace_back(name);
        continue;
      }
      list.files.push_back({UpperAZ(name), regular ? stats[i].size : kDirectory, stats[i].stamp});
    }
  }
  std::sort(list.files.begin(), list.files.end(),
            [](const DosFile& a, const DosFile& b) { return a.name < b.name; });
  // Case twins are rare: only their host names are looked up again, and the
  // one the DOS view shows takes the entry.
  std::set<std::string, std::less<>> twins;
  for (std::size_t i = 1; i < list.files.size(); ++i) {
    if (list.files[i].name == list.files[i - 1].name) twins.insert(list.files[i].name);
  }
  if (!twins.empty()) {
    struct Twin {
      std::string host;
      std::int64_t size;
      FileStamp stamp;
    };
    std::map<std::string, Twin, std::less<>> shown;
    struct Seen {
      std::string upper, host;
      bool regular;
    };
    std::vector<Seen> seen;  // in host order
    rewinddir(dir);
    while (const dirent* e = readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.empty() || name[0] == '.' || !IsDosName(name)) continue;
      std::string upper = UpperAZ(name);
      if (twins.find(upper) == twins.end()) continue;
      struct stat st;
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool regular = S_ISREG(st.st_mode);
      if (!regular && !S_ISDIR(st.st_mode)) continue;
      const Twin twin{std::string(name),
                      regular ? static_cast<std::int64_t>(st.st_size) : kDirectory,
                      FileStamp::Of(st).WithOtherNames()};
      auto [it, added] = shown.try_emplace(upper, twin);
      if (!added && PreferredName(name, it->second.host)) it->second = twin;
      seen.push_back({std::move(upper), std::string(name), regular});
    }
    for (Seen& t : seen) {
      // Only regular files are named; a directory left out is no file.
      if (t.regular && t.host != shown[t.upper].host) list.not_dos.push_back(std::move(t.host));
    }
    std::size_t keep = 0;
    for (std::size_t i = 0; i < list.files.size(); ++i) {
      DosFile& f = list.files[i];
      if (keep > 0 && list.files[keep - 1].name == f.name) continue;
      if (auto it = shown.find(f.name); it != shown.end()) {
        f.size = it->second.size;
        f.stamp = it->second.stamp;
      }
      if (keep != i) list.files[keep] = std::move(f);
      ++keep;
    }
    list.files.resize(keep);
  }
  std::erase_if(list.files, [](const DosFile& f) { return f.size == kDirectory; });
  for (std::string& n : long_names) list.not_dos.push_back(std::move(n));
  return list;
}

}  // namespace dz
