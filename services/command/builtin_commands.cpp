#include "services/command/builtin_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/archive/archive_format.h"
#include "services/command/archive_helper.h"
#include "services/command/archive_scan.h"
#include "services/command/host_names.h"
#include "services/command/member_extract.h"
#include "services/files/file_descriptor.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// Between the archive's name and the limit's words.
constexpr std::string_view kTooCostlyWords = ": too costly to read (";

enum class Tool { kNone, kPkunzip, kPkzip, kVerbArchiver, kTar };

// The command's name in upper case, without ".EXE" or ".COM".
std::string CommandName(std::string_view command) {
  std::string name = UpperAZ(TrimRight(command));
  for (std::string_view ext : {".EXE", ".COM"}) {
    if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  }
  return name;
}

Tool ToolOf(std::string_view command) {
  const std::string name = CommandName(command);
  if (name == "PKUNZIP") return Tool::kPkunzip;
  if (name == "PKZIP") return Tool::kPkzip;
  if (name == "TAR") return Tool::kTar;
  if (VerbArchiverNamed(name)) return Tool::kVerbArchiver;
  return Tool::kNone;
}

// "/O", "-M", "/Y": short, so that a native path such as /srv/bbs/AD.TXT
// stays a name.
bool IsSwitch(std::string_view word) {
  word = TrimRight(word);
  if (word.size() < 2 || word.size() > 3 || (word[0] != '/' && word[0] != '-')) return false;
  for (char c : word.substr(1)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

struct Words {
  std::vector<std::string> switches;  // upper-cased, without the leading / or -
  std::vector<std::string> names;     // trailing blanks removed
};

Words SplitWords(std::span<const std::string> args) {
  Words w;
  w.names.reserve(args.size());
  for (const auto& a : args) {
    if (IsSwitch(a)) {
      w.switches.push_back(UpperAZ(TrimRight(std::string_view(a).substr(1))));
    } else {
      std::string_view name = TrimRight(a);
      if (!name.empty()) w.names.emplace_back(name);
    }
  }
  return w;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A FIFO or device named like an archive would block or never end a read.
bool ExistsButIsNoFile(CommandIo& io, std::string_view tool, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
  io.Error(std::string(tool) + ": " + std::string(BaseName(path)) + ": not a file");
  return true;
}

// The archive a name means; DOS archivers supply their extension to a bare name.
std::string ArchivePath(CommandIo& io, std::string_view name, std::string_view ext) {
  std::string path = io.Resolve(name);
  std::string_view base = BaseName(name);
  if (base.find('.') == std::string_view::npos && !Exists(path)) {
    std::string with_ext = io.Resolve(std::string(name) + std::string(ext));
    if (Exists(with_ext)) return with_ext;
  }
  return path;
}

// Checks the switches against those allowed; reports the first other one.
bool SwitchesKnown(CommandIo& io, std::string_view tool, const std::vector<std::string>& switches,
                   std::initializer_list<std::string_view> allowed) {
  for (const auto& s : switches) {
    bool known = false;
    for (auto a : allowed) known = known || s == a;
    if (!known) {
      io.Error(std::string(tool) + ": unknown option /" + s);
      return false;
    }
  }
  return true;
}

bool HasSwitch(const std::vector<std::string>& switches, std::string_view s) {
  for (const auto& x : switches) {
    if (x == s) return true;
  }
  return false;
}

// Writes what the wishes hold; the exit code of the extraction.
int DeliverWishes(CommandIo& io, MemberWishList& wishes, bool overwrite) {
  int found = 0;
  bool failed = false;
  for (auto& w : wishes.wishes()) {
    if (!w.chosen) continue;
    ++found;
    switch (DeliverMember(io, w.name, w.bytes, overwrite)) {
      case DeliverOutcome::kWritten:
      case DeliverOutcome::kTaken:
        io.Line(" Extracting: " + w.name);
        break;
      case DeliverOutcome::kSkippedExisting:
        io.Line(" Skipping: " + w.name + " (exists)");
        failed = true;
        break;
      case DeliverOutcome::kFailed:
        failed = true;
        break;
    }
  }
  if (found == 0) {
    io.Line(" No file(s) found.");
    return exit_code::kNothingFound;
  }
  return failed ? exit_code::kWarning : exit_code::kOk;
}

// Escapes unzip's wildcard characters so a stored name matches only itself.
std::string UnzipPattern(std::string_view stored) {
  std::string p;
  for (char c : stored) {
    if (c == '[' || c == '*' || c == '?') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

using Attempts = std::vector<std::vector<std::string>>;

Attempts UnzipAttempts(const std::string& stored) {
  if (stored.empty() || stored[0] == '-') return {};
  return {{"unzip", "-o", "-qq", "-j", "ARCHIVE.ZIP", UnzipPattern(stored)}};
}

// lha writes the member under its base name with "i" (paths ignored). lha
// shows all-capital names of DOS archives in lower case and matches its
// arguments against that.
Attempts LhaAttempts(const std::string& stored) {
  Attempts attempts{{"lha", "xfiq2", "ARCHIVE.LZH", stored}};
  std::string lower = stored;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower != stored) attempts.push_back({"lha", "xfiq2", "ARCHIVE.LZH", lower});
  return attempts;
}

// The programs that read the members an in-process reader cannot decode.
// No helper reads more of the other formats than libarchive does.
struct HelperFallback {
  ArchiveType type;
  std::string_view program;
  std::string_view link_name;  // what the archive is called where the helper runs
  Attempts (*attempts)(const std::string& stored);  // argument vectors, tried in turn
};

constexpr HelperFallback kHelperFallbacks[] = {
    {ArchiveType::kZip, "unzip", "ARCHIVE.ZIP", UnzipAttempts},
    {ArchiveType::kLzh, "lha", "ARCHIVE.LZH", LhaAttempts},
};

void ExtractWithHelper(CommandIo& io, ArchiveType type, const std::string& path,
                       MemberWishList& wishes,
                       const std::vector<std::pair<int, std::string>>& members) {
  const HelperFallback* helper = nullptr;
  for (const HelperFallback& h : kHelperFallbacks)
    if (h.type == type) helper = &h;
  if (helper == nullptr || members.empty()) return;
  std::string program = FindOnPath(helper->program);
  if (program.empty()) {
    io.Error(std::string(helper->program) + ": program not found on PATH");
    return;
  }
  for (const auto& [wish, stored] : members) {
    auto& w = wishes.wishes()[static_cast<std::size_t>(wish)];
    if (w.chosen && MemberWishList::Depth(stored) >= w.depth) continue;
    for (auto& args : helper->attempts(stored)) {
      auto bytes = RunExtractionHelper(io, path, helper->link_name, program, std::move(args),
                                       BaseName(stored));
      if (bytes) {
        wishes.Choose(wish, stored, std::move(*bytes));
        break;
      }
      if (io.timed_out()) break;
    }
  }
}

}  // namespace

std::string TooCostlyMessage(std::string_view tool, std::string_view archive,
                             std::string_view limit) {
  return std::string(tool) + ": " + std::string(archive) + std::string(kTooCostlyWords) +
         std::string(limit) + ")";
}

std::string_view TooCostlyLimitIn(std::string_view line) {
  line = TrimRight(line);
  const std::size_t at = line.find(kTooCostlyWords);
  if (at == std::string_view::npos || !line.ends_with(')')) return {};
  const std::size_t from = at + kTooCostlyWords.size();
  return line.substr(from, line.size() - 1 - from);
}

namespace {

int Extract(CommandIo& io, ArchiveType type, std::string_view tool, const std::string& archive,
            const std::vector<std::string>& members, bool overwrite) {
  if (members.empty()) {
    io.Error(std::string(tool) + ": name the members to extract");
    return exit_code::kBadCommand;
  }
  const ArchiveFormat& format = *FormatFor(type);
  ScannedArchive read{{}, MemberWishList(members), 0};
  const auto& ahead = io.ctx().scanned_ahead;
  if (!ahead || !ahead(type, archive, members, read)) {
    // Opened once, and only a file: a FIFO or device would block or never end.
    const UniqueFd file(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (file.ok() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
      io.Error(std::string(tool) + ": " + std::string(BaseName(archive)) + ": not a file");
      return exit_code::kBadArchive;
    }
    if (!file.ok()) {
      read.scan.error = format.CannotOpen(archive);
    } else if (format.memory_bounded()) {
      read =
          ScanOpenArchive(format, file.get(), static_cast<std::uint64_t>(st.st_size), members,
                          io.ctx().member_cap, DecodeDeadline(io.ctx()), io.ctx().timeout_seconds);
    } else {
      read.size = static_cast<std::uint64_t>(st.st_size);
      read.scan = ScanInHelper(
          io, type, archive, read.wishes,
          DecodeLimits::For(read.size, DecodeDeadline(io.ctx()), io.ctx().timeout_seconds),
          io.ctx().member_cap);
    }
  }
  MemberScan& scan = read.scan;
  MemberWishList& wishes = read.wishes;
  const std::string shown(BaseName(archive));
  for (const std::string& damage : scan.damage)
    io.Error(std::string(tool) + ": " + shown + ": " + damage);
  if (scan.limit == DecodeLimit::kNone)
    ExtractWithHelper(io, type, archive, wishes, scan.undecodable);
  // A helper ended at the deadline has spent the upload's time.
  if (io.timed_out() && scan.limit == DecodeLimit::kNone) scan.limit = DecodeLimit::kTime;
  if (scan.limit != DecodeLimit::kNone) {
    const DecodeLimits limits =
        DecodeLimits::For(read.size, DecodeDeadline(io.ctx()), io.ctx().timeout_seconds);
    const std::string why = DescribeLimit(scan.limit, limits);
    io.Error(TooCostlyMessage(tool, shown, why));
    if (io.ctx().too_costly) io.ctx().too_costly(why);
    return exit_code::kTooCostly;
  }
  if (scan.encrypted)
    io.Error(std::string(tool) + ": " + shown + ": encrypted, what is encrypted is not read");
  if (!scan.readable) {
    io.Error(std::string(tool) + ": " + shown + ": " +
             (scan.error.empty() ? "not an archive" : scan.error));
    return exit_code::kBadArchive;
  }
  const int code = DeliverWishes(io, wishes, overwrite);
  // Damage that left nothing to deliver makes the archive the fault.
  return !scan.damage.empty() && code == exit_code::kNothingFound ? exit_code::kBadArchive : code;
}

// The files of an add or move that exist, as they go into the archive.
std::vector<FileToAdd> FilesToAdd(CommandIo& io, const std::vector<std::string>& names,
                                  const std::string& archive) {
  std::vector<FileToAdd> files;
  for (const auto& n : names) {
    std::string host = io.Resolve(n);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;  // DUMMY$$.$$$ and the like
    struct stat arc;
    if (::stat(archive.c_str(), &arc) == 0 && arc.st_dev == st.st_dev && arc.st_ino == st.st_ino)
      continue;
    std::string stored(BaseName(n));
    if (stored.size() > 1 && stored.back() == '.') stored.pop_back();
    bool duplicate = false;
    for (const auto& f : files) duplicate = duplicate || EqualIgnoringCase(f.stored_name, stored);
    if (!duplicate) files.push_back(FileToAdd{host, stored});
  }
  return files;
}

int AddOrMove(CommandIo& io, ArchiveType type, std::string_view tool, const std::string& archive,
              const std::vector<std::string>& names, bool move) {
  if (ExistsButIsNoFile(io, tool, archive)) return exit_code::kBadArchive;
  std::vector<FileToAdd> files = FilesToAdd(io, names, archive);
  if (files.empty()) {
    io.Line(std::string(tool) + ": nothing to do");
    return exit_code::kNothingToDo;
  }
  // A damaged archive is never handed to a writer.
  Status s = FormatFor(type)->Add(archive, files);
  if (!s.ok()) {
    io.Error(std::string(tool) + ": " + std::string(BaseName(archive)) + ": " + s.text() +
             (s.file().empty() || s.file() == archive ? "" : " (" + s.file() + ")"));
    return exit_code::kBadArchive;
  }
  int code = exit_code::kOk;
  for (const auto& f : files) {
    io.Line(std::string(move ? " Moving: " : " Adding: ") + f.stored_name);
    // Only now that the archive holds it may the file go.
    if (move && ::unlink(f.host_path.c_str()) != 0) {
      io.Error(std::string(tool) + ": " + f.stored_name + ": " + Status::FromErrno(errno).text());
      code = exit_code::kWarning;
    }
  }
  return code;
}

int RunPkunzip(CommandIo& io, const Words& w) {
  if (!SwitchesKnown(io, "PKUNZIP", w.switches, {"O"})) return exit_code::kBadCommand;
  if (w.names.empty()) {
    io.Error("PKUNZIP: no archive named");
    return exit_code::kBadCommand;
  }
  std::vector<std::string> members(w.names.begin() + 1, w.names.end());
  return Extract(io, ArchiveType::kZip, "PKUNZIP", ArchivePath(io, w.names[0], ".ZIP"), members,
                 HasSwitch(w.switches, "O"));
}

int RunPkzip(CommandIo& io, const Words& w) {
  if (!SwitchesKnown(io, "PKZIP", w.switches, {"A", "M"})) return exit_code::kBadCommand;
  if (w.names.empty()) {
    io.Error("PKZIP: no archive named");
    return exit_code::kBadCommand;
  }
  std::vector<std::string> files(w.names.begin() + 1, w.names.end());
  return AddOrMove(io, ArchiveType::kZip, "PKZIP", ArchivePath(io, w.names[0], ".ZIP"), files,
                   HasSwitch(w.switches, "M"));
}

// ARJ, LHA and the other verb archivers: a verb, then the archive and the names.
int RunVerbTool(CommandIo& io, const VerbArchiver& archiver, const Words& w) {
  const std::string_view name = archiver.name;
  const std::string_view overwrite = archiver.overwrite;
  if (!SwitchesKnown(io, name, w.switches, {overwrite})) return exit_code::kBadCommand;
  if (w.names.size() < 2) {
    io.Error(std::string(name) + ": a command and an archive are needed");
    return exit_code::kBadCommand;
  }
  std::string verb = UpperAZ(w.names[0]);
  std::string archive = ArchivePath(io, w.names[1], archiver.extension);
  std::vector<std::string> rest(w.names.begin() + 2, w.names.end());
  const ArchiveType type = archiver.type;
  if (verb == "E") return Extract(io, type, name, archive, rest, HasSwitch(w.switches, overwrite));
  if (verb == "A" || verb == "M") {
    return AddOrMove(io, type, name, archive, rest, verb == "M");
  }
  io.Error(std::string(name) + ": command " + w.names[0] + " is not supported");
  return exit_code::kBadCommand;
}

// TAR -xf ARCHIVE MEMBER...: bsdtar's extraction, of everything it reads
// beyond ZIP and LZH (7-Zip, RAR, TAR and compressed TAR, CAB; the format is
// told by the content). As everywhere here, members are matched by base name
// and land under the requested name, replacing a file of that name as tar
// does. Nothing is ever written into these formats.
int RunTar(CommandIo& io, const Words& w) {
  bool extract = false, file = false;
  for (const std::string& s : w.switches) {
    for (char c : s) {
      extract = extract || c == 'X';
      file = file || c == 'F';
      if (c != 'X' && c != 'F') {
        io.Error("TAR: only -xf (extract) is supported, not -" + s);
        return exit_code::kBadCommand;
      }
    }
  }
  if (!extract || !file || w.names.empty()) {
    io.Error("TAR: use TAR -xf ARCHIVE MEMBER...");
    return exit_code::kBadCommand;
  }
  std::vector<std::string> members(w.names.begin() + 1, w.names.end());
  return Extract(io, ArchiveType::kTar, "TAR", io.Resolve(w.names[0]), members, true);
}

}  // namespace

bool IsBuiltinCommand(std::string_view command) { return ToolOf(command) != Tool::kNone; }

int RunBuiltin(CommandIo& io, std::string_view command, std::span<const std::string> args) {
  Words w = SplitWords(args);
  int code = exit_code::kNotFound;
  switch (ToolOf(command)) {
    case Tool::kPkunzip:
      code = RunPkunzip(io, w);
      break;
    case Tool::kPkzip:
      code = RunPkzip(io, w);
      break;
    case Tool::kVerbArchiver:
      code = RunVerbTool(io, *VerbArchiverNamed(CommandName(command)), w);
      break;
    case Tool::kTar:
      code = RunTar(io, w);
      break;
    case Tool::kNone:
      break;
  }
  // A helper that hung makes the whole command a failure, whatever else it did.
  return io.timed_out() ? exit_code::kTimedOut : code;
}

}  // namespace dz
