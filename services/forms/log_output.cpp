#include "services/forms/log_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "services/forms/cp437.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
  return std::string(text, n);
}

}  // namespace

std::string Cp437AsUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Log lines are mostly ASCII: runs of it are copied whole, passed eight
  // bytes at a time.
  const auto ascii_eight = [&](std::size_t at) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + at, sizeof eight);
    return (eight & 0x8080808080808080ULL) == 0;
  };
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size() && ascii_eight(i)) {
      i += 8;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      out.append(text, run, i - run);
      AppendUtf8(out, Cp437ToUnicode(byte));
      run = i + 1;
    }
    ++i;
  }
  out.append(text, run, text.size() - run);
  return out;
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string upper = UpperAZ(value);
    return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
  }
  return false;
}

Status LogOutput::OpenFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Status::FromErrno(errno, path);
  std::FILE* f = ::fdopen(fd, "a");
  if (f == nullptr) {
    int e = errno;
    ::close(fd);
    return Status::FromErrno(e, path);
  }
  file_.reset(f);
  return Status::Ok();
}

std::string LogOutput::Shown(std::string_view line) const {
  std::string out = style_.timestamps ? Now() : std::string();
  if (style_.utf8)
    out += Cp437AsUtf8(line);
  else
    out += line;
  return out;
}

void LogOutput::ToFile(std::string_view shown) {
  if (!file_) return;
  std::fwrite(shown.data(), 1, shown.size(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());
}

}  // namespace dz
