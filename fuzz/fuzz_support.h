// Helpers for the fuzz targets: the input as a file in a private scratch
// directory (for what reads a path: the checks before a write, the finder),
// and a progress log that keeps nothing.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "finder/progress_log.h"

namespace dz::fuzz {

// One scratch directory for the process, removed at exit (kept on the heap
// for good, so the exit handler never meets a destroyed string).
inline const std::string& ScratchDir() {
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dizscout-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    auto* made = new std::string(std::move(tmpl));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return made;
  }();
  return *dir;
}

// Writes `data` to `name` in the scratch directory (replacing it) and
// returns its path.
inline std::string WriteInput(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

class NullLog : public ProgressLog {
 public:
  void Log(std::string_view) override {}
  void Replace(std::string_view) override {}
  void Scroll() override {}
  void Status(std::string_view) override {}
  void LineField(std::string_view) override {}
};

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dz::fuzz
