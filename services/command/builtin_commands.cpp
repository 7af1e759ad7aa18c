#include "services/command/builtin_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/archive/archive_check.h"
#include "services/archive/arj_archive.h"
#include "services/archive/libarchive_reader.h"
#include "services/archive/lzh_archive.h"
#include "services/archive/zip_reader.h"
#include "services/archive/zip_writer.h"
#include "services/command/host_names.h"
#include "services/command/member_extract.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

enum class Tool { kNone, kPkunzip, kPkzip, kArj, kLha, kTar };

Tool ToolOf(std::string_view command) {
  std::string name = UpperAZ(TrimRight(command));
  for (std::string_view ext : {".EXE", ".COM"}) {
    if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  }
  if (name == "PKUNZIP") return Tool::kPkunzip;
  if (name == "PKZIP") return Tool::kPkzip;
  if (name == "ARJ") return Tool::kArj;
  if (name == "LHA") return Tool::kLha;
  if (name == "TAR") return Tool::kTar;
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

struct FileHandle {
  int fd;
  explicit FileHandle(int f) : fd(f) {}
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
};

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

void ExtractZipWithHelper(CommandIo& io, const std::string& path, MemberWishList& wishes,
                          const std::vector<std::pair<int, std::string>>& members) {
  std::string unzip = FindOnPath("unzip");
  if (unzip.empty()) {
    io.Error("unzip: program not found on PATH");
    return;
  }
  for (const auto& [wish, stored] : members) {
    auto& w = wishes.wishes()[static_cast<std::size_t>(wish)];
    if (w.chosen && (w.at_root || !MemberWishList::IsAtRoot(stored))) continue;
    if (stored.empty() || stored[0] == '-') continue;
    auto bytes = RunExtractionHelper(
        io, path, "ARCHIVE.ZIP", unzip,
        {"unzip", "-o", "-qq", "-j", "ARCHIVE.ZIP", UnzipPattern(stored)}, BaseName(stored));
    if (bytes) wishes.Choose(wish, stored, std::move(*bytes));
  }
}

int Extract(CommandIo& io, ArchiveFormat format, std::string_view tool, const std::string& archive,
            const std::vector<std::string>& members, bool overwrite) {
  if (members.empty()) {
    io.Error(std::string(tool) + ": name the members to extract");
    return exit_code::kBadCommand;
  }
  // Opened once, and only a file: a FIFO or device would block or never end.
  FileHandle file(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (file.fd >= 0 && (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    io.Error(std::string(tool) + ": " + std::string(BaseName(archive)) + ": not a file");
    return exit_code::kBadArchive;
  }
  MemberWishList wishes(members);
  const std::size_t cap = io.ctx().member_cap;
  // A ZIP is read by our own reader; what it leaves goes to libarchive whole.
  std::optional<MemberScan> in_process;
  if (format == ArchiveFormat::kZip && file.fd >= 0)
    in_process = ScanZipInProcess(file.fd, st.st_size, wishes, cap);
  MemberScan scan = in_process ? std::move(*in_process)
                               : ScanWithLibarchive(format, archive, wishes, cap, file.fd);
  // No helper reads more of the other formats than libarchive does.
  if (format == ArchiveFormat::kZip && !scan.undecodable.empty())
    ExtractZipWithHelper(io, archive, wishes, scan.undecodable);
  if (format == ArchiveFormat::kLzh && !scan.undecodable.empty())
    ExtractLzhWithHelper(io, archive, wishes, scan.undecodable);
  if (scan.encrypted)
    io.Error(std::string(tool) + ": " + std::string(BaseName(archive)) +
             ": encrypted, what is encrypted is not read");
  if (!scan.readable) {
    io.Error(std::string(tool) + ": " + std::string(BaseName(archive)) + ": " +
             (scan.error.empty() ? "not an archive" : scan.error));
    return exit_code::kBadArchive;
  }
  return DeliverWishes(io, wishes, overwrite);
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
    for (const auto& f : files) duplicate = duplicate || UpperAZ(f.stored_name) == UpperAZ(stored);
    if (!duplicate) files.push_back(FileToAdd{host, stored});
  }
  return files;
}

Status AddFiles(CommandIo& io, ArchiveKind kind, const std::string& archive,
                const std::vector<FileToAdd>& files) {
  switch (kind) {
    case ArchiveKind::kZip: {
      // libzip would copy a damaged archive's members as they are; the ARJ
      // and LZH writers check the headers as they read them.
      Status s = CheckArchiveForWriting(kind, archive);
      return s.ok() ? AddToZip(archive, files) : s;
    }
    case ArchiveKind::kArj:
      return AddToArj(io, archive, files);
    case ArchiveKind::kLzh:
      return AddToLzh(io, archive, files);
  }
  return Status::Ok();
}

int AddOrMove(CommandIo& io, ArchiveKind kind, std::string_view tool, const std::string& archive,
              const std::vector<std::string>& names, bool move) {
  if (ExistsButIsNoFile(io, tool, archive)) return exit_code::kBadArchive;
  std::vector<FileToAdd> files = FilesToAdd(io, names, archive);
  if (files.empty()) {
    io.Line(std::string(tool) + ": nothing to do");
    return exit_code::kNothingToDo;
  }
  // A damaged archive is never handed to a writer.
  Status s = AddFiles(io, kind, archive, files);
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
  return Extract(io, ArchiveFormat::kZip, "PKUNZIP", ArchivePath(io, w.names[0], ".ZIP"), members,
                 HasSwitch(w.switches, "O"));
}

int RunPkzip(CommandIo& io, const Words& w) {
  if (!SwitchesKnown(io, "PKZIP", w.switches, {"A", "M"})) return exit_code::kBadCommand;
  if (w.names.empty()) {
    io.Error("PKZIP: no archive named");
    return exit_code::kBadCommand;
  }
  std::vector<std::string> files(w.names.begin() + 1, w.names.end());
  return AddOrMove(io, ArchiveKind::kZip, "PKZIP", ArchivePath(io, w.names[0], ".ZIP"), files,
                   HasSwitch(w.switches, "M"));
}

// ARJ and LHA: a verb, then the archive and the names.
int RunVerbTool(CommandIo& io, Tool tool, const Words& w) {
  const bool arj = tool == Tool::kArj;
  std::string_view name = arj ? "ARJ" : "LHA";
  std::string_view overwrite = arj ? "Y" : "M";
  if (!SwitchesKnown(io, name, w.switches, {overwrite})) return exit_code::kBadCommand;
  if (w.names.size() < 2) {
    io.Error(std::string(name) + ": a command and an archive are needed");
    return exit_code::kBadCommand;
  }
  std::string verb = UpperAZ(w.names[0]);
  std::string archive = ArchivePath(io, w.names[1], arj ? ".ARJ" : ".LZH");
  std::vector<std::string> rest(w.names.begin() + 2, w.names.end());
  if (verb == "E") {
    if (!arj) {
      return Extract(io, ArchiveFormat::kLzh, name, archive, rest,
                     HasSwitch(w.switches, overwrite));
    }
    if (rest.empty()) {
      io.Error("ARJ: name the members to extract");
      return exit_code::kBadCommand;
    }
    if (ExistsButIsNoFile(io, name, archive)) return exit_code::kBadArchive;
    MemberWishList wishes(rest);
    const ArjScan scan = ExtractArjMembers(io, archive, wishes);
    if (scan == ArjScan::kNoArchive) {
      io.Error("ARJ: " + std::string(BaseName(archive)) + ": not an ARJ archive");
      return exit_code::kBadArchive;
    }
    int code = DeliverWishes(io, wishes, HasSwitch(w.switches, overwrite));
    return scan == ArjScan::kDamaged && code == exit_code::kNothingFound ? exit_code::kBadArchive
                                                                         : code;
  }
  if (verb == "A" || verb == "M") {
    return AddOrMove(io, arj ? ArchiveKind::kArj : ArchiveKind::kLzh, name, archive, rest,
                     verb == "M");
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
  return Extract(io, ArchiveFormat::kTarReadable, "TAR", io.Resolve(w.names[0]), members, true);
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
    case Tool::kArj:
    case Tool::kLha:
      code = RunVerbTool(io, ToolOf(command), w);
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
