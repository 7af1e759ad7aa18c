#include "services/command/host_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "services/dos/dos_view.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// The name to take among several equal ignoring case.
bool Better(std::string_view candidate, std::string_view best) {
  return best.empty() || PreferredName(candidate, best);
}

}  // namespace

DirectoryNames::~DirectoryNames() { Close(); }

DirectoryNames::DirectoryNames(DirectoryNames&& other) noexcept
    : fd_(other.fd_), dev_(other.dev_), ino_(other.ino_), by_upper_(std::move(other.by_upper_)) {
  other.fd_ = -1;
}

DirectoryNames& DirectoryNames::operator=(DirectoryNames&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    by_upper_ = std::move(other.by_upper_);
    other.fd_ = -1;
  }
  return *this;
}

void DirectoryNames::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  by_upper_.clear();
}

bool DirectoryNames::Watch(const std::string& dir) {
  Close();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  // Watched before it is read, so that no change falls between the two.
  if (::inotify_add_watch(fd_, dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    Close();
    return false;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) {
    Close();
    return false;
  }
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    by_upper_.emplace(UpperAZ(name), std::string(name));
  }
  return true;
}

bool DirectoryNames::Drain() {
  alignas(inotify_event) char buf[16384];
  while (true) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) return false;
      if (ev->len == 0) continue;
      std::string name(ev->name);
      std::string upper = UpperAZ(name);
      auto [first, last] = by_upper_.equal_range(upper);
      auto it = first;
      while (it != last && it->second != name) ++it;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        if (it == last) by_upper_.emplace(upper, name);
      } else if (it != last) {
        by_upper_.erase(it);
      }
    }
  }
}

std::string DirectoryNames::Find(const std::string& dir, std::string_view name) {
  if (name.empty()) return {};
  const std::string d = dir.empty() ? "." : dir;
  struct stat st;
  if (::lstat((d + "/" + std::string(name)).c_str(), &st) == 0) return std::string(name);
  if (::stat(d.c_str(), &st) != 0) return {};
  bool same = fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_;
  if (!same || !Drain()) {
    if (!Watch(d)) return FindIgnoringCase(dir, name);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (!Drain()) {
      Close();
      return FindIgnoringCase(dir, name);
    }
  }
  std::string best;
  auto [first, last] = by_upper_.equal_range(UpperAZ(name));
  for (auto it = first; it != last; ++it) {
    if (Better(it->second, best)) best = it->second;
  }
  return best;
}

std::string ResolveHostPath(std::string_view text) {
  text = TrimRight(text);
  std::string host;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    text.remove_prefix(2);
    host = "/";
  } else if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
    host = "/";
  }
  std::string dir = host.empty() ? "." : host;
  bool first = true;
  while (!text.empty()) {
    auto cut = text.find_first_of("/\\");
    std::string_view part = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    if (part.empty()) continue;
    std::string component(part);
    // "NAME." is NAME without an extension; "." and ".." stay what they are.
    if (component.size() > 1 && component.back() == '.' && component != "..") component.pop_back();
    std::string found = FindIgnoringCase(dir, component);
    if (!found.empty()) component = found;
    if (!first || !host.empty()) {
      if (host.empty() || host.back() != '/') host.push_back('/');
    }
    host += component;
    dir = host;
    first = false;
  }
  return host.empty() ? std::string(".") : host;
}

}  // namespace dz
