// Capture file encodings and CP437 copies; see capture_encoding.h.
#include "finder/capture_encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "services/files/file_descriptor.h"

namespace dz {

namespace {

constexpr std::size_t kEncodingSample = 64 * 1024;
constexpr std::size_t kChunk = 1024 * 1024;  // even: whole UTF-16 code units

// Reads up to `size` bytes at the file position; fewer only at the end.
bool ReadUpTo(int fd, std::string& buffer, std::size_t size) {
  buffer.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = ::read(fd, buffer.data() + have, size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  buffer.resize(have);
  return true;
}

// True when the last code unit of `text` leads a surrogate pair whose
// second half is still to come.
bool EndsInLeadSurrogate(std::string_view text, TextEncoding encoding) {
  if (text.size() < 2) return false;
  const char high =
      encoding == TextEncoding::kUtf16Le ? text[text.size() - 1] : text[text.size() - 2];
  return (static_cast<unsigned char>(high) & 0xFC) == 0xD8;
}

}  // namespace

DetectedEncoding CaptureFileEncoding(const std::string& host_path) {
  const UniqueFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return {};
  std::string sample;
  return ReadUpTo(fd.get(), sample, kEncodingSample) ? DetectEncoding(sample) : DetectedEncoding{};
}

Cp437Copy::~Cp437Copy() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status Cp437Copy::Make(const std::string& host_path, const DetectedEncoding& detected,
                       const std::string& shown_name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dizscout-capture-XXXXXX";
  const int out = ::mkstemp(path.data());
  if (out < 0) return Status::FromErrno(errno, shown_name);
  path_ = path;
  const int in = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  bool ok = in >= 0 && ::lseek(in, static_cast<off_t>(detected.bom_size), SEEK_SET) >= 0;
  int error = ok ? 0 : errno;
  std::string chunk, carry;
  while (ok) {
    ok = ReadUpTo(in, chunk, kChunk);
    if (!ok) {
      error = errno;
      break;
    }
    const bool last = chunk.empty();
    chunk.insert(0, carry);
    carry.clear();
    if (last && chunk.empty()) break;
    // A code unit or a surrogate pair cut by the chunk goes on with the next.
    if (!last && chunk.size() % 2 != 0) {
      carry = chunk.substr(chunk.size() - 1);
      chunk.pop_back();
    }
    if (!last && EndsInLeadSurrogate(chunk, detected.encoding)) {
      carry.insert(0, chunk.substr(chunk.size() - 2));
      chunk.resize(chunk.size() - 2);
    }
    ok = WriteAll(out, ToCp437(chunk, detected.encoding));
    if (!ok) error = errno;
    if (last) break;
  }
  if (in >= 0) ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return Status::Ok();
  ::unlink(path_.c_str());
  path_.clear();
  return Status::FromErrno(error != 0 ? error : EIO, shown_name);
}

}  // namespace dz
