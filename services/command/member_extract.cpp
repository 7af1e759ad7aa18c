#include "services/command/member_extract.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "services/command/host_names.h"
#include "services/files/file_descriptor.h"
#include "services/files/temp_file.h"
#include "services/text/fixed_text.h"

namespace dz {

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
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  const int fd = file.get();
  struct stat st;
  if (!file.ok() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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
  req.deadline = DecodeDeadline(io.ctx());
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
