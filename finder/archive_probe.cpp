// The archive probe, the README probe and the FILE_NFO.DIZ insertion. The
// built-in interpreter hands extracted members over in memory and writes
// nothing in the search directory but archives it replaces whole, so it runs
// there. Any other interpreter, and the move of FILE_NFO.DIZ, run in a
// private scratch directory of the run: a hidden directory inside the search
// directory (same file system, invisible to the DOS view) that reaches the
// upload through a hard link (a symbolic link where linking is refused);
// what they extract lands there, and an archive an add or move replaced there
// is renamed back over the upload. So a FILE_ID.DIZ, FILE_NFO.DIZ or README
// of the operator's in the search directory is never written or deleted, not
// even by a run that dies half way. Touches: the scratch directory, and the
// uploads the archivers change.
#include "finder/archive_probe.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "services/command/command_line.h"
#include "services/command/host_names.h"
#include "services/command/interpreter.h"
#include "services/command/member_extract.h"
#include "services/dos/dos_path.h"
#include "services/dos/environment.h"
#include "services/files/text_file.h"
#include "services/files/text_records.h"
#include "services/text/fixed_text.h"

namespace dz {

ArchiveType ArchiveTypeOf(std::string_view name) {
  const std::string upper = UpperAZ(name);
  if (upper.find(".ZIP") != std::string::npos) return ArchiveType::kZip;
  if (upper.find(".ARJ") != std::string::npos) return ArchiveType::kArj;
  if (upper.find(".LZH") != std::string::npos) return ArchiveType::kLzh;
  return ArchiveType::kNone;
}

namespace {

constexpr std::size_t kMaxLines = 250;
constexpr std::string_view kScratchPrefix = ".dizscout-";
constexpr std::string_view kDizName = "FILE_ID.DIZ";
constexpr std::string_view kNfoName = "FILE_NFO.DIZ";

// How an extracted member is known, whatever case or trailing full stop the
// name came with ("README." and "readme" are one name).
std::string MemberKey(std::string_view name) {
  std::string key = UpperAZ(TrimRight(name));
  while (!key.empty() && key.back() == '.') key.pop_back();
  return key;
}

// NAME as inserted into a command: one word, padded to its 12 columns.
std::string NameWord(const FileEntry& file) {
  std::string word = QuoteArgument(file.name);
  if (word.size() < kNameWidth) word.append(kNameWidth - word.size(), ' ');
  return word;
}

std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int TimeoutSeconds(const StartupValues& values) {
  const std::string value = values.FromSettings("TIMEOUT");
  std::string_view text = Trim(value);
  int seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0) return 60;
  return seconds;
}

// True when a path text names a place without regard to the current
// directory (native, rooted, or drive and root).
bool IsAbsolutePathText(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string ScratchName() {
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  std::string name(kScratchPrefix);
  for (const char* c = host.data(); *c != '\0'; ++c) name.push_back(*c == '/' ? '_' : *c);
  return name + "-" + std::to_string(::getpid());
}

// Removes scratch directories of this host left by runs that are gone.
void RemoveStaleScratch(const std::string& dir) {
  std::string mine = ScratchName();
  std::string prefix = mine.substr(0, mine.rfind('-') + 1);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view pid_text = name.substr(prefix.size());
    long pid = 0;
    auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) continue;
    if (pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      stale.emplace_back(name);
  }
  ::closedir(d);
  std::error_code ec;
  for (const std::string& name : stale) std::filesystem::remove_all(dir + "/" + name, ec);
}

}  // namespace

struct ArchiveProbe::Impl {
  explicit Impl(FinderContext& c);
  ~Impl();

  // Where an archive's commands run. The built-in interpreter writes
  // nothing but the archive (atomically) and hands extracted members over in
  // memory, so it may work in the search directory itself; any other
  // interpreter, and every command that needs a file of a fixed name in the
  // current directory, works in the scratch directory.
  enum class Place { kSearchDirectoryWhenBuiltIn, kScratch };

  // One archive's commands. In the scratch directory: linked in and made
  // current at the start; at the end the archive goes back over the upload
  // when an add or move replaced it, the search directory is current again,
  // and the scratch directory is empty.
  class Visit {
   public:
    // `changes`: an add or move will run, which may replace the archive.
    Visit(Impl& impl, const FileEntry& file, bool changes, Place place);
    ~Visit() { Finish(); }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool ok() const { return ok_; }
    bool in_place() const { return in_place_; }
    void Finish();

   private:
    Impl& impl_;
    std::string upload_;  // host path of the upload
    std::string link_;    // its link in the scratch directory
    struct stat before_ {};
    bool changes_;
    bool in_place_ = false;
    bool symlinked_ = false;
    bool ok_ = false;
    bool finished_ = false;
  };

  bool Ready();
  // True when COMSPEC is served by the built-in interpreter in this process.
  bool ServedHere(const std::string& comspec);
  void Run(const std::string& tail);
  // The member an extraction produced under `name` (in memory or in the
  // scratch directory), at most the extraction cap.
  std::optional<std::string> Member(std::string_view name);
  void EmptyScratch();
  // MSG as given (trailing blanks removed) and as a host path seen from the
  // search directory, for commands that run elsewhere.
  struct MessageFile {
    std::string given, resolved;
    bool empty() const { return given.empty(); }
    std::string Word(bool in_place) const { return QuoteArgument(in_place ? given : resolved); }
  };
  MessageFile LookUpMessageFile();
  // Reads DizFile's bytes into `lines` (and prepares `first`); writes the
  // debug report.
  void ReadDiz(const FileEntry& file, std::string_view bytes, DescriptionLines& lines,
               ListingRecord& first);

  FinderContext& ctx;
  std::string search_dir;
  std::string scratch;
  bool tried = false;
  bool ready = false;
  CommandInterpreter interpreter;
  DirectoryNames search_names;
  std::map<std::string, std::string> taken;  // by MemberKey
  bool handed_over = false;                  // something was taken in memory
  bool in_scratch = false;
  std::string comspec;  // of the commands being run
  std::string builtin = BuiltinInterpreterPath();
  std::map<std::string, bool, std::less<>> served_here;
};

ArchiveProbe::Impl::Impl(FinderContext& c)
    : ctx(c), search_dir(WithoutFinalSlash(c.search_path)), interpreter([this] {
        CommandContext cc;
        cc.timeout_seconds = TimeoutSeconds(ctx.values());
        const DriveTable* drives = &ctx.program.drives;
        cc.resolve_path = [this, drives](std::string_view text) {
          // A bare name that exists as given needs no walk from the root.
          std::string_view bare = TrimRight(text);
          if (!bare.empty() && bare.find_first_of("/\\:") == std::string_view::npos) {
            std::string path = (in_scratch ? scratch : search_dir) + "/" + std::string(bare);
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0) return path;
          }
          return ResolvePath(*drives, text);
        };
        // The archivers' own chatter would write over the progress screen.
        cc.output = [](int, std::string_view) {};
        cc.take_member = [this](std::string_view name, std::string_view bytes) {
          taken[MemberKey(name)] = std::string(bytes);
          handed_over = true;
          return true;
        };
        cc.comspec_fallback = [this](std::string_view comspec) {
          ctx.log.Log("COMSPEC " + std::string(Trim(comspec)) +
                      " IS SERVED BY THE BUILT-IN COMMAND INTERPRETER");
        };
        return cc;
      }()) {
  // What a run that died left behind; made again only when needed.
  RemoveStaleScratch(search_dir);
}

ArchiveProbe::Impl::~Impl() {
  if (!ready) return;
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

bool ArchiveProbe::Impl::Ready() {
  if (tried) return ready;
  tried = true;
  scratch = search_dir + (search_dir == "/" ? "" : "/") + ScratchName();
  if (::mkdir(scratch.c_str(), 0700) != 0) {
    ctx.log.Log("CANNOT MAKE WORK DIRECTORY " + scratch + ": " + std::strerror(errno));
    return false;
  }
  ready = true;
  return true;
}

ArchiveProbe::Impl::Visit::Visit(Impl& impl, const FileEntry& file, bool changes, Place place)
    : impl_(impl), changes_(changes) {
  impl_.taken.clear();
  impl_.handed_over = false;
  impl_.comspec = impl_.ctx.values().Any("COMSPEC");
  if (place == Place::kSearchDirectoryWhenBuiltIn && impl_.ServedHere(impl_.comspec)) {
    ok_ = in_place_ = true;
    return;
  }
  if (!impl_.Ready()) return;
  std::string name(TrimRight(file.name));
  upload_ = impl_.search_dir + "/" + name;
  link_ = impl_.scratch + "/" + name;
  // Uploads are mostly named as the DOS view shows them; only another case
  // needs the directory's names.
  int linked = ::link(upload_.c_str(), link_.c_str());
  if (linked != 0 && errno == ENOENT) {
    std::string host = impl_.search_names.Find(impl_.search_dir, name);
    if (host.empty()) return;
    upload_ = impl_.search_dir + "/" + host;
    linked = ::link(upload_.c_str(), link_.c_str());
  }
  if (linked != 0 && errno == EEXIST) {
    (void)::unlink(link_.c_str());
    linked = ::link(upload_.c_str(), link_.c_str());
  }
  if (linked != 0) {
    if (::symlink(upload_.c_str(), link_.c_str()) != 0) return;
    symlinked_ = true;
  }
  if (changes_ && (::stat(upload_.c_str(), &before_) != 0 || !S_ISREG(before_.st_mode))) {
    (void)::unlink(link_.c_str());
    return;
  }
  if (::chdir(impl_.scratch.c_str()) != 0) {
    (void)::unlink(link_.c_str());
    return;
  }
  impl_.in_scratch = true;
  ok_ = true;
}

void ArchiveProbe::Impl::Visit::Finish() {
  if (finished_ || !ok_) return;
  finished_ = true;
  if (in_place_) {
    impl_.taken.clear();
    return;
  }
  struct stat after {};
  // Only an add or a move may replace the archive; what an extraction did to
  // it is never put back.
  if (changes_ && ::lstat(link_.c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
      (symlinked_ || after.st_ino != before_.st_ino || after.st_dev != before_.st_dev)) {
    // Same file system: the upload is replaced whole or not at all.
    if (::rename(link_.c_str(), upload_.c_str()) != 0)
      impl_.ctx.log.Log("CHANGED ARCHIVE NOT PUT BACK OVER " + upload_ + ": " +
                        std::strerror(errno));
  }
  (void)::unlink(link_.c_str());
  (void)::chdir(impl_.search_dir.c_str());
  impl_.in_scratch = false;
  // The built-in interpreter hands members over and writes nothing else
  // here; anything else may have left files behind.
  if (!impl_.handed_over) impl_.EmptyScratch();
  impl_.taken.clear();
}

bool ArchiveProbe::Impl::ServedHere(const std::string& value) {
  if (auto it = served_here.find(value); it != served_here.end()) return it->second;
  // Only what is surely the built-in interpreter counts; anything in doubt
  // goes to the scratch directory, which is safe for every interpreter.
  std::string_view c = Trim(value);
  bool here = c.empty() || UpperAZ(BaseName(c)) == "COMMAND.COM";
  if (!here) {
    const std::string host = ResolvePath(ctx.program.drives, c);
    struct stat a, b;
    here = !host.empty() && ::stat(host.c_str(), &a) == 0 && ::stat(builtin.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  served_here.emplace(value, here);
  return here;
}

void ArchiveProbe::Impl::Run(const std::string& tail) {
  (void)interpreter.RunProgramLine(comspec + tail);
}

std::optional<std::string> ArchiveProbe::Impl::Member(std::string_view name) {
  const std::string key = MemberKey(name);
  if (auto it = taken.find(key); it != taken.end()) {
    std::string bytes = std::move(it->second);
    taken.erase(it);
    return bytes;
  }
  // A COMSPEC of the operator's own extracts to disk. In the search
  // directory a file of that name is the operator's, never a member.
  if (!in_scratch) return std::nullopt;
  std::string host = FindIgnoringCase(scratch, key);
  if (host.empty()) return std::nullopt;
  return ReadRegularFile(scratch + "/" + host, kMemberCap);
}

void ArchiveProbe::Impl::EmptyScratch() {
  taken.clear();
  DIR* d = ::opendir(scratch.c_str());
  if (d == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") left.emplace_back(name);
  }
  ::closedir(d);
  std::error_code ec;
  for (const std::string& name : left) std::filesystem::remove_all(scratch + "/" + name, ec);
}

ArchiveProbe::Impl::MessageFile ArchiveProbe::Impl::LookUpMessageFile() {
  MessageFile m;
  m.given = TrimRight(ctx.values().Any("MSG"));
  // The search directory is current here.
  if (!m.given.empty())
    m.resolved = IsAbsolutePathText(m.given) ? m.given : ResolvePath(ctx.program.drives, m.given);
  return m;
}

void ArchiveProbe::Impl::ReadDiz(const FileEntry& file, std::string_view bytes,
                                 DescriptionLines& lines, ListingRecord& first) {
  TextRecordReader reader(bytes, kCarryWidth);
  std::string record;
  if (!reader.Next(record)) return;
  first = PrepareFirstLine(file, ctx.run_date);
  const std::size_t limit = ctx.options.line_limit;
  bool first_line = true;
  for (;;) {
    std::string_view line = TrimLeft(record);
    std::string rest;
    if (TrimRight(line).size() > kLineWidth) {
      std::size_t k = kLineWidth;
      for (std::size_t col = kLineWidth; col >= 1; --col) {
        if (line[col - 1] == ' ') {
          k = col;
          break;
        }
      }
      lines.push_back(Fit(line.substr(0, k), kLineWidth));
      rest = Fit(line.substr(k), kLineWidth);
      if (first_line) rest = LeftJustify(rest);
    } else {
      rest = Fit(line, kLineWidth);
    }
    if (!IsBlank(rest)) lines.push_back(rest);
    first_line = false;
    if (reader.AtEnd()) break;
    if (limit > 0 && lines.size() >= 2 * limit) break;
    if (lines.size() > kMaxLines) break;
    if (!reader.Next(record)) break;
  }
  if (ctx.options.debug) {
    DebugReport& report = ctx.debug();
    report.Write("---FILE_ID.DIZ--- " + Fit(file.name, kNameWidth));
    for (const std::string& l : lines) report.Write(l);
    report.Write("---END REPORT--- ");
  }
}

ArchiveProbe::ArchiveProbe(FinderContext& context) : impl_(std::make_unique<Impl>(context)) {}
ArchiveProbe::~ArchiveProbe() = default;

bool ArchiveProbe::Probe(const FileEntry& file, DescriptionLines& lines, ListingRecord& first) {
  Impl& p = *impl_;
  const std::string shown = Fit(file.name, kNameWidth);
  const ArchiveType type = ArchiveTypeOf(file.name);
  std::optional<std::string> diz;
  if (type != ArchiveType::kNone) {
    p.ctx.log.Log("CHECKING FOR FILE_ID.DIZ WITHIN " + shown);
    const Impl::MessageFile message = p.LookUpMessageFile();
    Impl::Visit visit(p, file, !message.empty(), Impl::Place::kSearchDirectoryWhenBuiltIn);
    if (visit.ok()) {
      const std::string msg = message.empty() ? std::string() : message.Word(visit.in_place());
      const std::string name = NameWord(file);
      switch (type) {
        case ArchiveType::kZip:
          p.Run(" /C PKUNZIP " + name + " FILE_ID.DIZ /O > NUL");
          if (!msg.empty()) p.Run(" /C PKZIP " + name + " DUMMY$$.$$$ " + msg);
          break;
        case ArchiveType::kArj:
          p.Run(" /C ARJ E " + name + " FILE_ID.DIZ /Y > NUL");
          if (!msg.empty()) p.Run(" /C ARJ A " + name + " DUMMY$$.$$$ " + msg);
          break;
        case ArchiveType::kLzh:
          p.Run(" /C LHA E " + name + " FILE_ID.DIZ > NUL");
          if (!msg.empty()) p.Run(" /C LHA A " + name + " DUMMY$$.$$$ " + msg);
          break;
        case ArchiveType::kNone:
          break;
      }
      diz = p.Member(kDizName);
    }
  }
  if (!diz) {
    p.ctx.log.Replace("NO FILE_ID.DIZ CONTAINED WITHIN " + shown);
    return false;
  }
  p.ctx.log.Replace("FOUND FILE_ID.DIZ WITHIN " + shown);
  p.ReadDiz(file, *diz, lines, first);
  return !lines.empty();
}

bool ArchiveProbe::ProbeReadme(const FileEntry& file, DescriptionLines& lines,
                               ListingRecord& first) {
  Impl& p = *impl_;
  const ArchiveType type = ArchiveTypeOf(file.name);
  if (type != ArchiveType::kZip && type != ArchiveType::kArj) return false;
  const std::string shown = Fit(file.name, kNameWidth);
  std::string_view base = file.name;
  base = TrimRight(base.substr(0, base.find('.')));
  std::string doc(base);
  doc += ".DOC";
  p.ctx.log.Log("CHECKING FOR README FILE " + doc + " WITHIN " + shown);

  std::optional<std::string> chosen;
  {
    Impl::Visit visit(p, file, false, Impl::Place::kSearchDirectoryWhenBuiltIn);
    if (!visit.ok()) return false;
    const std::string name = NameWord(file);
    const std::string members = " " + QuoteArgument(doc) + " READ.ME README. README.1ST";
    if (type == ArchiveType::kZip)
      p.Run(" /C PKUNZIP " + name + members + " /O > NUL");
    else
      p.Run(" /C ARJ E " + name + members + " /Y > NUL");
    // The last candidate present wins: README.1ST, README., READ.ME, the .DOC.
    for (std::string_view candidate : {std::string_view(doc), std::string_view("READ.ME"),
                                       std::string_view("README."), std::string_view("README.1ST")})
      if (auto bytes = p.Member(candidate)) chosen = std::move(bytes);
  }
  if (!chosen) return false;
  p.ctx.log.Log("FOUND README WITHIN " + shown);
  p.ReadDiz(file, *chosen, lines, first);
  return !lines.empty();
}

void ArchiveProbe::InsertNfo(const FileEntry& file, const DescriptionLines& lines) {
  Impl& p = *impl_;
  const ArchiveType type = ArchiveTypeOf(file.name);
  if (type == ArchiveType::kNone || lines.empty() || !p.Ready()) return;

  p.EmptyScratch();
  {
    TextFile nfo(kLineWidth);
    const std::string path = p.scratch + "/" + std::string(kNfoName);
    if (!nfo.Create(path, ShareMode::FromDosCode(0x12)).ok()) return;
    std::vector<std::string> records;
    records.reserve(lines.size() + 1);
    for (const std::string& line : lines) records.push_back(Fit(line, kLineWidth));
    const std::string& spec = p.ctx.settings().add_spec;
    if (!IsBlank(spec)) records.push_back(Fit(spec, kLineWidth));
    (void)nfo.AppendAll(records);
  }
  const std::string shown = Fit(file.name, kNameWidth);
  p.ctx.log.Log("ADDING FILE_NFO.DIZ TO " + shown);
  Impl::Visit visit(p, file, true, Impl::Place::kScratch);
  if (!visit.ok()) {
    p.EmptyScratch();
    return;
  }
  const std::string name = NameWord(file);
  switch (type) {
    case ArchiveType::kZip:
      p.Run(" /C PKZIP -M " + name + " FILE_NFO.DIZ");
      break;
    case ArchiveType::kArj:
      p.Run(" /C ARJ M " + name + " FILE_NFO.DIZ");
      break;
    case ArchiveType::kLzh:
      p.Run(" /C LHA M " + name + " FILE_NFO.DIZ");
      break;
    case ArchiveType::kNone:
      break;
  }
}

}  // namespace dz
