#include "services/command/member_extract.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "services/command/host_names.h"
#include "services/files/temp_file.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAZ(a[i]) != UpperAZ(b[i])) return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

MemberWishList::MemberWishList(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    std::string_view base = BaseName(TrimRight(n));
    if (base.empty()) continue;
    // "README." asks for the member README.
    std::string name(base);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    bool duplicate = false;
    for (const auto& w : wishes_) duplicate = duplicate || SameName(w.name, name);
    if (!duplicate) wishes_.push_back(Wish{name, {}, false, false, {}});
  }
}

bool MemberWishList::IsAtRoot(std::string_view path) {
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  return path.find_first_of("/\\") == std::string_view::npos;
}

int MemberWishList::Consider(std::string_view path, bool regular) const {
  if (!regular) return -1;
  std::string_view base = BaseName(path);
  if (base.empty()) return -1;
  bool root = IsAtRoot(path);
  for (std::size_t i = 0; i < wishes_.size(); ++i) {
    const Wish& w = wishes_[i];
    if (!SameName(base, w.name)) continue;
    if (!w.chosen || (root && !w.at_root)) return static_cast<int>(i);
    return -1;
  }
  return -1;
}

void MemberWishList::Choose(int wish, std::string stored_name, std::string bytes) {
  Wish& w = wishes_[static_cast<std::size_t>(wish)];
  w.chosen = true;
  w.at_root = IsAtRoot(stored_name);
  w.stored_name = std::move(stored_name);
  w.bytes = std::move(bytes);
}

bool MemberWishList::Complete() const {
  for (const auto& w : wishes_) {
    if (!w.chosen || !w.at_root) return false;
  }
  return !wishes_.empty();
}

DeliverOutcome DeliverMember(CommandIo& io, std::string_view name, std::string_view bytes,
                             bool overwrite) {
  if (io.ctx().take_member && io.ctx().take_member(name, bytes)) return DeliverOutcome::kTaken;
  std::string existing = io.FindHere(name);
  if (!existing.empty()) {
    struct stat st;
    if (::lstat(existing.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      io.Error(std::string(name) + ": not a file, not replaced");
      return DeliverOutcome::kFailed;
    }
    if (!overwrite) return DeliverOutcome::kSkippedExisting;
  }
  std::string target = existing.empty() ? std::string(name) : existing;
  TempFile temp;
  Status s = TempFile::Create(".", temp);
  if (s.ok() && (!WriteAll(temp.fd(), bytes) || ::fchmod(temp.fd(), 0644) != 0))
    s = Status::FromErrno(errno);
  if (s.ok()) s = temp.PlaceAs(target, Placing::kReplace);
  if (s.ok()) return DeliverOutcome::kWritten;
  io.Error(std::string(name) + ": " + s.text());
  return DeliverOutcome::kFailed;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(std::min<std::size_t>(cap, static_cast<std::size_t>(st.st_size)));
  std::size_t have = 0;
  while (have < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  ::close(fd);
  return bytes;
}

std::optional<std::string> RunExtractionHelper(CommandIo& io, const std::string& archive,
                                               std::string_view link_name,
                                               const std::string& program,
                                               std::vector<std::string> args,
                                               std::string_view produced) {
  ScratchDir scratch;
  if (!ScratchDir::Create(scratch).ok()) return std::nullopt;
  std::error_code ec;
  std::string target = std::filesystem::absolute(archive, ec).string();
  if (ec || ::symlink(target.c_str(), scratch.Join(link_name).c_str()) != 0) return std::nullopt;
  SpawnRequest req;
  req.program = program;
  req.args = std::move(args);
  req.working_dir = scratch.path();
  req.timeout_seconds = io.ctx().timeout_seconds;
  req.file_size_limit = io.ctx().member_cap;
  req.merge_stderr = true;
  SpawnResult r = Spawn(req, io.Sink());
  if (!r.started || r.timed_out) {
    if (r.timed_out) {
      io.MarkTimedOut();
      io.Error(std::string(BaseName(program)) + " did not finish in time");
    }
    return std::nullopt;
  }
  // A helper that failed (a CRC error, say) may still leave a file behind;
  // only one cut by the size limit is taken, at the cap, as in-process.
  if (r.exit_code != 0 && r.exit_code != 128 + SIGXFSZ) return std::nullopt;
  // lha writes level-0 names of DOS archives in lower case.
  std::string found = FindIgnoringCase(scratch.path(), produced);
  if (found.empty()) return std::nullopt;
  return ReadRegularFile(scratch.Join(found), io.ctx().member_cap);
}

}  // namespace dz
