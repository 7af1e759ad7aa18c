#include "services/command/command_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "services/command/host_names.h"
#include "services/text/fixed_text.h"

namespace dz {

CommandIo::~CommandIo() {
  if (fd_ >= 0) ::close(fd_);
}

Status CommandIo::Redirect(const Redirection& r) {
  std::string_view target = TrimRight(r.target);
  std::string upper = UpperAZ(target);
  if (upper == "NUL" || upper == "NUL:" || upper == "NUL.") {
    discard_ = true;
    return Status::Ok();
  }
  std::string path = Resolve(target);
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (r.append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return Status::FromErrno(errno, std::string(target));
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  discard_ = false;
  return Status::Ok();
}

void CommandIo::Write(int stream, std::string_view text) {
  if (stream == 1 && discard_) return;
  if (stream == 1 && fd_ >= 0) {
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  if (ctx_.output) {
    ctx_.output(stream, text);
    return;
  }
  int fd = stream == 2 ? 2 : 1;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string CommandIo::FindHere(std::string_view name) {
  return names_ ? names_->Find(".", name) : FindIgnoringCase(".", name);
}

std::string CommandIo::Resolve(std::string_view text) const {
  text = TrimRight(text);
  return ctx_.resolve_path ? ctx_.resolve_path(text) : ResolveHostPath(text);
}

}  // namespace dz
