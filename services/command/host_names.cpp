#include "services/command/host_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "services/text/fixed_text.h"

namespace dz {

namespace {

bool IsUpperAZ(std::string_view s) { return UpperAZ(s) == s; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  if (name.empty()) return {};
  std::string exact = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view candidate(e->d_name);
    if (!EqualIgnoringCase(candidate, name)) continue;
    if (best.empty() || (IsUpperAZ(candidate) && !IsUpperAZ(best)) ||
        (IsUpperAZ(candidate) == IsUpperAZ(best) && candidate < best)) {
      best = std::string(candidate);
    }
  }
  return best;
}

std::string_view BaseName(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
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
