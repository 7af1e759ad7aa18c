// The scratch directory and the links that bring uploads into it.
#include "finder/scratch_directory.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <vector>

#include "services/command/member_extract.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::string_view kScratchPrefix = ".dizscout-";

std::string ScratchName() {
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  std::string name(kScratchPrefix);
  for (const char* c = host.data(); *c != '\0'; ++c) name.push_back(*c == '/' ? '_' : *c);
  return name + "-" + std::to_string(::getpid());
}

// The names in the scratch directory `dir`.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace

void RemoveStaleScratch(const std::string& dir, const std::vector<std::string>& names) {
  std::string mine = ScratchName();
  std::string prefix = mine.substr(0, mine.rfind('-') + 1);
  std::error_code ec;
  for (const std::string& name : names) {
    if (!name.starts_with(prefix)) continue;
    std::string_view pid_text = std::string_view(name).substr(prefix.size());
    long pid = 0;
    auto [end, err] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (err != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) continue;
    if (pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      std::filesystem::remove_all(dir + "/" + name, ec);
  }
}

ScratchDirectory::ScratchDirectory(std::string search_dir) : search_dir_(std::move(search_dir)) {}

ScratchDirectory::~ScratchDirectory() {
  if (!tried_ || !made_.ok()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Status ScratchDirectory::Make() {
  if (tried_) return made_;
  tried_ = true;
  path_ = search_dir_ + (search_dir_ == "/" ? "" : "/") + ScratchName();
  if (::mkdir(path_.c_str(), 0700) != 0) made_ = Status::FromErrno(errno, path_);
  return made_;
}

void ScratchDirectory::Empty() {
  if (!tried_ || !made_.ok()) return;
  std::error_code ec;
  for (const std::string& name : Names(path_)) std::filesystem::remove_all(path_ + "/" + name, ec);
}

std::optional<std::string> ScratchDirectory::Read(std::string_view name, std::size_t cap) const {
  std::string host = FindIgnoringCase(path_, name);
  if (host.empty()) return std::nullopt;
  return ReadRegularFile(path_ + "/" + host, cap);
}

ScratchLink::ScratchLink(ScratchDirectory& scratch, std::string_view dos_name,
                         DirectoryNames& names, bool changes)
    : changes_(changes) {
  std::string name(TrimRight(dos_name));
  const std::string& dir = scratch.search_dir();
  upload_ = dir + "/" + name;
  link_ = scratch.path() + "/" + name;
  // Uploads are mostly named as the DOS view shows them; only another case
  // needs the directory's names.
  int linked = ::link(upload_.c_str(), link_.c_str());
  if (linked != 0 && errno == ENOENT) {
    std::string host = names.Find(dir, name);
    if (host.empty()) return;
    upload_ = dir + "/" + host;
    linked = ::link(upload_.c_str(), link_.c_str());
  }
  if (linked != 0 && errno == EEXIST) {
    // A link a failed visit left; the scratch directory is ours alone.
    (void)::unlink(link_.c_str());
    linked = ::link(upload_.c_str(), link_.c_str());
  }
  if (linked != 0) {
    if (::symlink(upload_.c_str(), link_.c_str()) != 0) return;
    symlinked_ = true;
  }
  if (changes_ && (::stat(upload_.c_str(), &before_) != 0 || !S_ISREG(before_.st_mode))) {
    // Only our own link goes; the upload is untouched.
    (void)::unlink(link_.c_str());
    return;
  }
  ok_ = true;
}

Status ScratchLink::PutBack() {
  if (done_ || !ok_) return Status::Ok();
  done_ = true;
  Status result;
  struct stat after {};
  // Only an add or a move may replace the archive; what an extraction did to
  // it is never put back.
  if (changes_ && ::lstat(link_.c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
      (symlinked_ || after.st_ino != before_.st_ino || after.st_dev != before_.st_dev)) {
    // Same file system: the upload is replaced whole or not at all.
    if (::rename(link_.c_str(), upload_.c_str()) != 0) result = Status::FromErrno(errno, upload_);
  }
  // Our own link (or what replaced it, not put back); the scratch directory
  // is emptied or removed later in any case.
  (void)::unlink(link_.c_str());
  return result;
}

}  // namespace dz
