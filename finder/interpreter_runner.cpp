// The built-in command interpreter behind the archive probe's runner seam.
#include "finder/interpreter_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <utility>

#include "services/command/builtin_commands.h"
#include "services/command/host_names.h"
#include "services/dos/dos_path.h"
#include "services/dos/environment.h"
#include "services/text/fixed_text.h"
#include "services/text/stop_request.h"

namespace dz {

namespace {

// The exit code of a line not run because the run is stopping.
constexpr int kStoppedBeforeStart = 125;

int TimeoutSeconds(const StartupValues& values) {
  const std::string value = values.FromSettings("TIMEOUT");
  std::string_view text = Trim(value);
  int seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0) return 60;
  return seconds;
}

}  // namespace

InterpreterRunner::InterpreterRunner(FinderContext& context, std::string home)
    : ctx_(context),
      home_(std::move(home)),
      cwd_(home_),
      current_(home_),
      builtin_(BuiltinInterpreterPath()),
      timeout_seconds_(TimeoutSeconds(ctx_.values())) {
  CommandContext cc;
  cc.timeout_seconds = timeout_seconds_;
  cc.upload_deadline = [this] {
    return upload_deadline_
               ? *upload_deadline_
               : std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
  };
  cc.too_costly = [this](std::string_view limit) {
    if (refusal_.empty()) refusal_ = limit;
  };
  const DriveTable* drives = &ctx_.program.drives;
  cc.resolve_path = [this, drives](std::string_view text) {
    // A bare name that exists as given needs no walk from the root.
    std::string_view bare = TrimRight(text);
    if (!bare.empty() && bare.find_first_of("/\\:") == std::string_view::npos) {
      std::string path = current_ + "/" + std::string(bare);
      // An upload read ahead and still the same file needs no look at all.
      if (ahead_ && current_ == home_ && ahead_->Vouch(bare)) return path;
      // Looked up from the current directory when that is the line's: one
      // step instead of a walk from the root, once for every upload.
      const std::string name(bare);
      struct stat st;
      if (::lstat(cwd_ == current_ ? name.c_str() : path.c_str(), &st) == 0) return path;
    }
    return ResolvePath(*drives, text);
  };
  // The archivers' own chatter would write over the progress screen; the
  // first line of an error is kept for the log.
  cc.output = [this](int stream, std::string_view text) {
    if (stream == 2) {
      NoteTooCostly(text);
      // A program may write its first line in pieces.
      if (error_line_ended_) return;
      const std::size_t nl = text.find('\n');
      error_line_.append(text.substr(0, nl));
      error_line_ended_ = nl != std::string_view::npos;
      last_error_ = Trim(error_line_);
      return;
    }
    // Of what it printed, its last line says how it ended.
    for (std::string_view rest = TrimRight(text); !rest.empty();) {
      const std::size_t nl = rest.rfind('\n');
      std::string_view line = Trim(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
      if (!line.empty()) {
        last_output_ = line;
        break;
      }
      rest = TrimRight(nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl));
    }
  };
  cc.take_member = [this](std::string_view name, std::string_view bytes) {
    if (take_ == nullptr || !*take_) return false;
    (*take_)(name, bytes);
    return true;
  };
  cc.scanned_ahead = [this](ArchiveType type, const std::string& archive,
                            const std::vector<std::string>& members, ScannedArchive& out) {
    return ahead_ && current_ == home_ && ahead_->Take(type, archive, members, out);
  };
  cc.comspec_fallback = [this](std::string_view comspec) {
    ctx_.log.Log("COMSPEC " + std::string(Trim(comspec)) +
                 " IS SERVED BY THE BUILT-IN COMMAND INTERPRETER");
  };
  interpreter_ = std::make_unique<CommandInterpreter>(std::move(cc));
}

bool InterpreterRunner::ServesInProcess(std::string_view value) {
  if (auto it = served_here_.find(value); it != served_here_.end()) return it->second;
  // Only what is surely the built-in interpreter counts; anything in doubt
  // goes to the scratch directory, which is safe for every interpreter.
  std::string_view c = Trim(value);
  bool here = c.empty() || UpperAZ(BaseName(c)) == "COMMAND.COM";
  if (!here) {
    const std::string host = ResolvePath(ctx_.program.drives, c);
    struct stat a, b;
    here = !host.empty() && ::stat(host.c_str(), &a) == 0 && ::stat(builtin_.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  served_here_.emplace(value, here);
  return here;
}

void InterpreterRunner::NoteTooCostly(std::string_view text) {
  for (;;) {
    const std::size_t nl = text.find('\n');
    // A line longer than any such message is not one.
    if (error_piece_.size() < 1024) error_piece_.append(text.substr(0, nl));
    if (nl == std::string_view::npos) return;
    if (const std::string_view limit = TooCostlyLimitIn(error_piece_);
        !limit.empty() && told_limit_.empty())
      told_limit_ = limit;
    error_piece_.clear();
    text.remove_prefix(nl + 1);
  }
}

void InterpreterRunner::StartUpload() {
  upload_deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
}

std::string InterpreterRunner::TakeRefusal() { return std::exchange(refusal_, {}); }

void InterpreterRunner::StartReadAhead(const std::vector<FileEntry>& files, std::size_t threads,
                                       std::vector<std::vector<std::string>> asks,
                                       DirectoryWatch* watch) {
  ahead_.reset();
  // One thread: the run reads each upload the same way, in order.
  ahead_ = std::make_unique<ReadAhead>(home_, files, threads > 1 ? threads : 0, std::move(asks),
                                       interpreter_->context(), watch);
}

int InterpreterRunner::Run(std::string_view line, const std::string& directory,
                           const MemberSink& take) {
  // Once a stop is asked for, no further archiver starts: one could hang for
  // its whole time limit, and the file in hand is then left undone, whole.
  if (StopRequested()) return kStoppedBeforeStart;
  if (directory != cwd_) {
    if (::chdir(directory.c_str()) != 0) return kCannotEnter;
    cwd_ = directory;
  }
  current_ = directory;
  take_ = &take;
  last_error_.clear();
  error_line_.clear();
  error_line_ended_ = false;
  last_output_.clear();
  error_piece_.clear();
  told_limit_.clear();
  const int code = interpreter_->RunProgramLine(line);
  take_ = nullptr;
  // The built-in interpreter run as a program of its own (behind a script,
  // say) gives an archive up as this process would, and says why.
  if (code == exit_code::kTooCostly && refusal_.empty()) refusal_ = told_limit_;
  // Should home be gone, the next line for it fails to enter it rather than
  // run where this one did.
  if (cwd_ != home_ && ::chdir(home_.c_str()) == 0) cwd_ = home_;
  current_ = cwd_;
  return code;
}

}  // namespace dz
