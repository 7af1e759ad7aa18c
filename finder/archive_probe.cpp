// The archive probe, the README probe and the FILE_NFO.DIZ insertion. A
// runner that serves COMSPEC in this process hands extracted members over in
// memory and writes nothing in the search directory but archives it replaces
// whole, so its lines run there. Any other interpreter, and the move of
// FILE_NFO.DIZ, run in the scratch directory (scratch_directory.h), so a
// FILE_ID.DIZ, FILE_NFO.DIZ or README of the operator's in the search
// directory is never written or deleted. Touches: the scratch directory, and
// the uploads the archivers change.
#include "finder/archive_probe.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>

#include "finder/archiver_verbs.h"
#include "finder/interpreter_runner.h"
#include "finder/run_report.h"
#include "finder/scratch_directory.h"
#include "services/archive/archive_check.h"
#include "services/command/command_context.h"
#include "services/command/command_line.h"
#include "services/command/helper_process.h"
#include "services/dos/dos_path.h"
#include "services/dos/environment.h"
#include "services/files/text_file.h"
#include "services/files/text_records.h"
#include "services/text/control_bytes.h"
#include "services/text/fixed_text.h"
#include "services/text/unicode_text.h"

namespace dz {

namespace {

constexpr std::size_t kMaxLines = 250;
constexpr std::string_view kDizName = "FILE_ID.DIZ";
constexpr std::string_view kSdiName = "DESC.SDI";
constexpr std::string_view kNfoName = "FILE_NFO.DIZ";
// Why a FILE_NFO.DIZ that could not be written whole was not added (the log
// has said what failed).
constexpr std::string_view kNfoNotWhole = "it could not be written whole";

// What the log says, once per archive, for a member a read-only format
// cannot take.
std::string NotAdded(std::string_view what, const FileEntry& file) {
  return std::string(what) + " NOT ADDED TO " + std::string(TrimRight(file.name)) +
         ": format cannot be written";
}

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

// True when a path text names a place without regard to the current
// directory (native, rooted, or drive and root).
bool IsAbsolutePathText(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

struct ArchiveProbe::Impl {
  Impl(FinderContext& c, std::unique_ptr<CommandRunner> r);

  // Where an archive's commands run: in the search directory when the runner
  // serves COMSPEC in this process, or always in the scratch directory (for
  // commands that need a file of a fixed name in the current directory).
  enum class Place { kSearchDirectoryWhenInProcess, kScratch };

  // One archive's commands. In the scratch directory the upload is linked in
  // at the start; at the end it goes back over the upload when an add or
  // move replaced it, and the scratch directory is empty again.
  class Visit {
   public:
    // `changes`: an add or move will run, which may replace the archive.
    Visit(Impl& impl, const FileEntry& file, bool changes, Place place);
    ~Visit();
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    bool ok() const { return ok_; }
    bool in_place() const { return in_place_; }

   private:
    Impl& impl_;
    std::optional<ScratchLink> link_;
    bool in_place_ = false;
    bool ok_ = false;
  };

  // True when the scratch directory is there; says once when it cannot be.
  bool ScratchReady();
  // Runs the line made of COMSPEC and `tail`; its exit code. Nothing runs
  // once the interpreter is known not to serve the archivers (kCannotRun).
  int Run(const std::string& tail) { return RunIn(in_scratch ? scratch.path() : search_dir, tail); }
  int RunIn(const std::string& directory, const std::string& tail);
  // The host path of an upload (named as the DOS view shows it, mostly).
  std::string HostPath(const FileEntry& file);
  // A dry run's adds: the message file (when `message`) and FILE_NFO.DIZ
  // (when `nfo`) put into a private copy of the upload outside the tree, by
  // the commands a real run gives, so that its entry can give the size the
  // real run's will. The exit code of the last add, or kNfoNotWritten. A
  // copy that cannot be made (logged) leaves the size as it stands: 0.
  int AddToCopy(const FileEntry& file, const ArchiverVerbs& verbs, bool message,
                const DescriptionLines* nfo);
  static constexpr int kNfoNotWritten = -1;
  // Dry run: what the adds would have made of each upload, by name.
  struct Predicted {
    std::optional<std::int64_t> size;  // of the copy after them
    bool message = false;              // the message file went in
  };
  std::map<std::string, Predicted> predicted;
  // Ok, or what a command that did not succeed said (for the log).
  std::string Failure(int code) const;
  // The report's record of `file`, or nullptr when no report is kept.
  RunReport::Upload* Record(const FileEntry& file) {
    return ctx.report != nullptr ? &ctx.report->For(file.name) : nullptr;
  }
  // An add into `file`'s archive that ended with `exit_code`, as the report
  // keeps it; why one failed is noted as not done by the caller.
  void NoteAdd(const FileEntry& file, std::string_view what, int exit_code) {
    if (RunReport::Upload* r = Record(file); r != nullptr && exit_code == 0)
      r->added.emplace_back(what);
  }
  void NoteNotAdded(const FileEntry& file, std::string_view what, std::string_view why) {
    if (RunReport::Upload* r = Record(file))
      r->not_done.push_back(std::string(what) + " NOT ADDED: " + std::string(why));
  }
  std::string found_member;  // the member the last probe that found one read
  // The member an extraction produced under `name` (in memory or in the
  // scratch directory), at most the extraction cap.
  std::optional<std::string> Member(std::string_view name);
  // MSG as given (trailing blanks removed), looked up once per run: the
  // settings, command words and environment do not change while it goes on.
  const std::string& MessageFile() const { return message_file; }
  // The word for MSG in a command: as given where the command runs in the
  // search directory, else as a host path seen from there (the search
  // directory is current whenever this is asked).
  std::string MessageWord(bool in_place) const;
  // True when MSG names a file (as seen from the search directory).
  bool MessageFileThere() const;
  // Reads DizFile's bytes into `lines` (and prepares `first`); writes the
  // debug report.
  void ReadDiz(const FileEntry& file, std::string_view bytes, DescriptionLines& lines,
               ListingRecord& first);
  // Writes FILE_NFO.DIZ into the empty `directory`; false (logged) when it
  // could not be written whole.
  bool WriteNfo(const FileEntry& file, const DescriptionLines& lines, const std::string& directory);
  // True when the upload's headers are whole, so that an archiver may write
  // into it. No archiver sees a damaged one (one might spin on it until its
  // time-out, or make it worse); the log names it once.
  bool Writable(const FileEntry& file, const ArchiverVerbs& verbs);

  FinderContext& ctx;
  std::string search_dir;
  ScratchDirectory scratch;
  bool told_no_scratch = false;
  std::unique_ptr<CommandRunner> runner;
  DirectoryNames search_names;
  std::map<std::string, std::string> taken;  // by MemberKey
  bool handed_over = false;                  // something was taken in memory
  bool in_scratch = false;
  const std::string comspec;       // COMSPEC, looked up once per run
  const std::string message_file;  // MSG as given, trailing blanks removed
  std::string line;                // the command line being run
  std::string message;             // the log line being said
  std::string cannot_run;          // why the interpreter cannot run the archivers
  static constexpr int kCannotRun = 127;

  // The log line made of `parts`, in the buffer kept for it.
  std::string_view Message(std::initializer_list<std::string_view> parts) {
    message.clear();
    for (std::string_view part : parts) message.append(part);
    return message;
  }
  std::set<std::string> damaged;     // uploads already named as damaged
  std::set<std::string> too_costly;  // uploads given up for their cost
  std::string refusal;               // the last probe's, see Refusal()

  // After a line: true when it gave the upload up as too costly, which the
  // log then says, once.
  bool GaveUp(const FileEntry& file) {
    std::string why = runner->TakeRefusal();
    if (why.empty()) return false;
    const std::string name(TrimRight(file.name));
    ctx.log.Replace("ARCHIVE TOO COSTLY TO READ: " + name + " (" + why + ")");
    too_costly.insert(name);
    refusal = std::move(why);
    return true;
  }
  bool GivenUp(const FileEntry& file) const {
    return too_costly.count(std::string(TrimRight(file.name))) != 0;
  }
  CommandRunner::MemberSink sink = [this](std::string_view name, std::string_view bytes) {
    taken[MemberKey(name)] = std::string(bytes);
    handed_over = true;
  };
};

ArchiveProbe::Impl::Impl(FinderContext& c, std::unique_ptr<CommandRunner> r)
    : ctx(c),
      search_dir(WithoutFinalSlash(c.search_path)),
      // What a run that died left behind goes now; made again only when needed.
      scratch(search_dir),
      runner(r ? std::move(r) : std::make_unique<InterpreterRunner>(c, search_dir)),
      // A dry run reads archives in this process, which writes nothing:
      // another interpreter works in a scratch directory made for it.
      comspec(c.program.dry_run ? BuiltinInterpreterPath() : c.values().Any("COMSPEC")),
      message_file(TrimRight(c.values().Any("MSG"))) {}

bool ArchiveProbe::Impl::ScratchReady() {
  Status made = scratch.Make();
  if (made.ok()) return true;
  if (!told_no_scratch)
    ctx.log.Log("CANNOT MAKE WORK DIRECTORY " + made.file() + ": " + made.text());
  told_no_scratch = true;
  return false;
}

ArchiveProbe::Impl::Visit::Visit(Impl& impl, const FileEntry& file, bool changes, Place place)
    : impl_(impl) {
  impl_.taken.clear();
  impl_.handed_over = false;
  if (place == Place::kSearchDirectoryWhenInProcess &&
      impl_.runner->ServesInProcess(impl_.comspec)) {
    ok_ = in_place_ = true;
    return;
  }
  if (!impl_.ScratchReady()) return;
  link_.emplace(impl_.scratch, file.name, impl_.search_names, changes);
  if (!link_->ok()) return;
  impl_.in_scratch = true;
  ok_ = true;
}

ArchiveProbe::Impl::Visit::~Visit() {
  if (!ok_) return;
  if (!in_place_) {
    Status put = link_->PutBack();
    if (!put.ok())
      impl_.ctx.log.Log("CHANGED ARCHIVE NOT PUT BACK OVER " + put.file() + ": " + put.text());
    impl_.in_scratch = false;
    // An in-process runner hands members over and writes nothing else
    // there; anything else may have left files behind.
    if (!impl_.handed_over) impl_.scratch.Empty();
  }
  impl_.taken.clear();
}

int ArchiveProbe::Impl::RunIn(const std::string& directory, const std::string& tail) {
  // What an extraction did is judged by what it left, not by its exit code:
  // archivers end with a warning code for a member they skipped, and a
  // failed or ended one leaves nothing to read or put back. Only an
  // interpreter that cannot run them at all is told apart.
  if (!cannot_run.empty()) return kCannotRun;
  line.assign(comspec).append(tail);
  const int code = runner->Run(line, directory, sink);
  const std::string error = runner->LastError();
  const bool took_switch_for_a_file = code != 0 && error.find("/C") != std::string::npos;
  if (code == 126 || code == 127 || took_switch_for_a_file) {
    cannot_run = "COMSPEC " + std::string(Trim(comspec)) +
                 " CANNOT RUN THE ARCHIVER COMMANDS: " + std::string(Trim(line)) +
                 " ENDED WITH EXIT CODE " + std::to_string(code) +
                 (error.empty() ? std::string() : ": " + error);
    ctx.log.Log(cannot_run);
  }
  return code;
}

std::string ArchiveProbe::Impl::Failure(int code) const {
  if (!cannot_run.empty()) return cannot_run;
  const std::string error = runner->LastError();
  return error.empty() ? "exit code " + std::to_string(code) : error;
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
  return scratch.Read(key, kMemberCap);
}

std::string ArchiveProbe::Impl::MessageWord(bool in_place) const {
  if (in_place || IsAbsolutePathText(message_file)) return QuoteArgument(message_file);
  return QuoteArgument(ResolvePath(ctx.program.drives, message_file));
}

bool ArchiveProbe::Impl::MessageFileThere() const {
  struct stat st;
  const std::string host =
      IsAbsolutePathText(message_file)
          ? ResolvePath(ctx.program.drives, message_file)
          : ResolvePath(ctx.program.drives, JoinPath(search_dir, message_file));
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ArchiveProbe::Impl::ReadDiz(const FileEntry& file, std::string_view bytes,
                                 DescriptionLines& lines, ListingRecord& first) {
  // Decoded first, so that a control byte a UTF-16 text spells is dropped too.
  const std::string text = CleanControlBytes(DecodeToCp437(bytes));
  TextRecordReader reader(text, kCarryWidth);
  std::string record;
  if (!reader.Next(record)) return;
  first = PrepareFirstLine(file, ctx.run_date);
  const std::size_t limit = ctx.options.line_limit;
  bool first_line = true;
  for (;;) {
    std::string_view line = TrimLeft(record);
    // The last line made is taken back when it is blank.
    if (TrimRight(line).size() > kLineWidth) {
      std::size_t k = kLineWidth;
      for (std::size_t col = kLineWidth; col >= 1; --col) {
        if (line[col - 1] == ' ') {
          k = col;
          break;
        }
      }
      lines.push_back(Fit(line.substr(0, k), kLineWidth));
      std::string& rest = lines.emplace_back(Fit(line.substr(k), kLineWidth));
      if (first_line) {
        rest.erase(0, rest.size() - TrimLeft(rest).size());
        rest.resize(kLineWidth, ' ');
      }
    } else {
      lines.push_back(Fit(line, kLineWidth));
    }
    if (IsBlank(lines.back())) lines.pop_back();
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

bool ArchiveProbe::Impl::WriteNfo(const FileEntry& file, const DescriptionLines& lines,
                                  const std::string& directory) {
  std::vector<std::string> records;
  records.reserve(lines.size() + 1);
  for (const std::string& line : lines) records.push_back(Fit(line, kLineWidth));
  const std::string& spec = ctx.settings().add_spec;
  if (!IsBlank(spec)) records.push_back(Fit(spec, kLineWidth));
  TextFile nfo(kLineWidth);
  const std::string path = directory + "/" + std::string(kNfoName);
  Status s = nfo.Create(path, ShareMode::FromDosCode(0x12));
  if (s.ok()) s = nfo.AppendAll(records);
  nfo.Close();
  if (s.ok()) return true;
  // A FILE_NFO.DIZ cut short would go into the archive as if it were whole.
  ctx.log.Log("FILE_NFO.DIZ NOT ADDED TO " + Fit(file.name, kNameWidth) + ": " + s.text());
  if (directory == scratch.path()) scratch.Empty();
  return false;
}

bool ArchiveProbe::Impl::Writable(const FileEntry& file, const ArchiverVerbs& verbs) {
  const std::string name(TrimRight(file.name));
  const std::string host = HostPath(file);
  const ArchiveFormat* format = FormatFor(verbs.type);
  if (format == nullptr || !format->writable() || CheckArchiveForWriting(verbs.type, host).ok())
    return true;
  if (damaged.insert(name).second) {
    ctx.log.Log("DAMAGED ARCHIVE, NOTHING ADDED: " + Fit(file.name, kNameWidth));
    ctx.NoteNotDone(file.name, "DAMAGED ARCHIVE, NOTHING ADDED");
  }
  return false;
}

std::string ArchiveProbe::Impl::HostPath(const FileEntry& file) {
  const std::string name(TrimRight(file.name));
  std::string host = search_dir + "/" + name;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) {
    // Uploads are mostly named as the DOS view shows them.
    const std::string found = search_names.Find(search_dir, name);
    if (!found.empty()) host = search_dir + "/" + found;
  }
  return host;
}

int ArchiveProbe::Impl::AddToCopy(const FileEntry& file, const ArchiverVerbs& verbs, bool message,
                                  const DescriptionLines* nfo) {
  // Outside the tree: not the search directory, not a listing's directory.
  ScratchDir dir;
  const std::string name(TrimRight(file.name));
  Status made = ScratchDir::Create(dir);
  if (made.ok()) made = CopyFileNoReplace(HostPath(file), dir.Join(name));
  if (!made.ok()) {
    ctx.log.Log("SIZE AFTER THE ADDS TO " + name +
                " NOT KNOWN: " + (made.file().empty() ? "" : made.file() + ": ") + made.text());
    return 0;
  }
  Predicted& after = predicted[name];
  // The message file went in first, when the archive was looked into.
  const bool with_message = message || after.message;
  int code = 0;
  if (with_message) {
    code = RunIn(dir.path(), verbs.AddTail(NameWord(file), "DUMMY$$.$$$ " + MessageWord(false)));
    if (message) after.message = code == 0;
  }
  if (nfo != nullptr) {
    if (!WriteNfo(file, *nfo, dir.path())) return kNfoNotWritten;
    code = RunIn(dir.path(), verbs.MoveTail(NameWord(file), kNfoName));
  }
  struct stat st;
  if (::stat(dir.Join(name).c_str(), &st) == 0) after.size = st.st_size;
  return code;
}

ArchiveProbe::ArchiveProbe(FinderContext& context) : ArchiveProbe(context, nullptr) {}
ArchiveProbe::ArchiveProbe(FinderContext& context, std::unique_ptr<CommandRunner> runner)
    : impl_(std::make_unique<Impl>(context, std::move(runner))) {}
ArchiveProbe::~ArchiveProbe() = default;

void ArchiveProbe::StartReadAhead(const std::vector<FileEntry>& files, std::size_t threads) {
  Impl& p = *impl_;
  // Elsewhere the members land in the scratch directory, read by nothing here.
  if (!p.runner->ServesInProcess(p.comspec)) return;
  p.runner->StartReadAhead(files, threads, {{std::string(kDizName)}, {std::string(kSdiName)}},
                           p.ctx.search_watch);
}

void ArchiveProbe::EndReadAhead() { impl_->runner->EndReadAhead(); }

bool ArchiveProbe::ReadAheadHolds(const FileEntry& file) { return impl_->runner->Holds(file.name); }

bool ArchiveProbe::Probe(const FileEntry& file, DescriptionLines& lines, ListingRecord& first) {
  Impl& p = *impl_;
  p.runner->Reach(file.name);
  const std::string shown = Fit(file.name, kNameWidth);  // short enough to need no allocation
  const ArchiverVerbs* verbs = ArchiverFor(file.name);
  std::optional<std::string> diz;
  std::string_view found = kDizName;
  bool message_not_added = false;
  std::string message_failure;  // why the message file could not be added
  p.refusal.clear();
  if (verbs != nullptr && !p.cannot_run.empty()) return false;
  if (verbs != nullptr) {
    p.runner->StartUpload();
    // A damaged upload is named before the check's own line, which the
    // outcome replaces on screen.
    bool message = !p.MessageFile().empty();
    if (message && !verbs->writable()) {
      message_not_added = true;
      message = false;
    }
    if (message && !p.Writable(file, *verbs)) message = false;
    p.ctx.log.Log(p.Message({"CHECKING FOR FILE_ID.DIZ WITHIN ", shown}));
    Impl::Visit visit(p, file, message, Impl::Place::kSearchDirectoryWhenInProcess);
    if (visit.ok()) {
      const std::string name = NameWord(file);
      p.Run(verbs->ExtractTail(name, kDizName));
      if (p.GaveUp(file)) return false;
      diz = p.Member(kDizName);
      // DESC.SDI only stands in for a missing FILE_ID.DIZ, so a solid
      // archive is never read past its FILE_ID.DIZ for it.
      if (!diz) {
        p.Run(verbs->ExtractTail(name, kSdiName));
        if (p.GaveUp(file)) return false;
        diz = p.Member(kSdiName);
        found = kSdiName;
      }
      if (message && !p.MessageFileThere()) {
        message_failure = "the message file " + p.MessageFile() + " is not there";
      } else if (message) {
        int code = 0;
        if (p.ctx.program.dry_run) {
          code = p.AddToCopy(file, *verbs, true, nullptr);
          if (code == 0)
            p.ctx.log.Log("WOULD ADD THE MESSAGE FILE TO " + std::string(TrimRight(file.name)));
        } else {
          p.runner->Changing();
          code = p.Run(verbs->AddTail(name, "DUMMY$$.$$$ " + p.MessageWord(visit.in_place())));
        }
        if (code != 0 && p.cannot_run.empty()) message_failure = p.Failure(code);
        const std::string& msg = p.MessageFile();
        p.NoteAdd(file, msg.substr(msg.find_last_of("\\/:") + 1), code);
      }
    }
  }
  // After the FOUND or NO line, which takes the CHECKING line's row.
  const auto say_not_added = [&] {
    if (message_not_added) {
      p.ctx.log.Log(NotAdded("MESSAGE FILE", file));
      p.NoteNotAdded(file, "MESSAGE FILE", "format cannot be written");
    }
    if (message_failure.empty()) return;
    const std::string why =
        "MESSAGE FILE NOT ADDED TO " + std::string(TrimRight(file.name)) + ": " + message_failure;
    p.ctx.log.Log(why);
    p.ctx.NoteNotDone(file.name, why);
  };
  if (!diz) {
    p.ctx.log.Replace(p.Message({"NO FILE_ID.DIZ CONTAINED WITHIN ", shown}));
    say_not_added();
    return false;
  }
  p.ctx.log.Replace(p.Message({"FOUND ", found, " WITHIN ", shown}));
  p.found_member = found;
  say_not_added();
  p.ReadDiz(file, *diz, lines, first);
  return !lines.empty();
}

bool ArchiveProbe::ProbeReadme(const FileEntry& file, DescriptionLines& lines,
                               ListingRecord& first) {
  Impl& p = *impl_;
  const ArchiverVerbs* verbs = ArchiverFor(file.name);
  p.refusal.clear();
  // What met a limit once would meet it again.
  if (verbs == nullptr || !verbs->readme || p.GivenUp(file)) return false;
  p.runner->StartUpload();
  const std::string shown = Fit(file.name, kNameWidth);
  std::string_view base = file.name;
  base = TrimRight(base.substr(0, base.find('.')));
  std::string doc(base);
  doc += ".DOC";
  p.ctx.log.Log("CHECKING FOR README FILE " + doc + " WITHIN " + shown);

  std::optional<std::string> chosen;
  {
    Impl::Visit visit(p, file, false, Impl::Place::kSearchDirectoryWhenInProcess);
    if (!visit.ok()) return false;
    p.Run(verbs->ExtractTail(NameWord(file), QuoteArgument(doc) + " READ.ME README. README.1ST"));
    if (p.GaveUp(file)) return false;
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
  const ArchiverVerbs* verbs = ArchiverFor(file.name);
  if (lines.empty() || p.GivenUp(file)) return;
  if (verbs == nullptr) {
    p.ctx.log.Log(std::string(kNfoName) + " NOT ADDED TO " + std::string(TrimRight(file.name)) +
                  ": not an archive");
    p.NoteNotAdded(file, kNfoName, "not an archive");
    return;
  }
  if (!verbs->writable()) {
    p.ctx.log.Log(NotAdded(kNfoName, file));
    p.NoteNotAdded(file, kNfoName, "format cannot be written");
    return;
  }
  const auto not_added = [&](const std::string& why) {
    p.ctx.NoteNotDone(
        file.name, "FILE_NFO.DIZ NOT ADDED TO " + std::string(TrimRight(file.name)) + ": " + why);
  };
  if (p.ctx.program.dry_run) {
    if (!p.Writable(file, *verbs)) return;
    const int code = p.AddToCopy(file, *verbs, false, &lines);
    if (code == Impl::kNfoNotWritten) {
      not_added(std::string(kNfoNotWhole));
      return;
    }
    p.NoteAdd(file, kNfoName, code);
    if (code == 0) {
      p.ctx.log.Log("WOULD ADD FILE_NFO.DIZ TO " + std::string(TrimRight(file.name)));
      return;
    }
    const std::string why =
        "FILE_NFO.DIZ NOT ADDED TO " + std::string(TrimRight(file.name)) + ": " + p.Failure(code);
    if (p.Failure(code) != p.cannot_run) p.ctx.log.Log(why);
    p.ctx.NoteNotDone(file.name, why);
    return;
  }
  if (!p.cannot_run.empty()) {
    not_added(p.cannot_run);
    return;
  }
  if (!p.ScratchReady()) {
    not_added("no work directory");
    return;
  }
  if (!p.Writable(file, *verbs)) return;

  p.scratch.Empty();
  if (!p.WriteNfo(file, lines, p.scratch.path())) {
    not_added(std::string(kNfoNotWhole));
    return;
  }
  p.ctx.log.Log("ADDING FILE_NFO.DIZ TO " + Fit(file.name, kNameWidth));
  Impl::Visit visit(p, file, true, Impl::Place::kScratch);
  if (!visit.ok()) {
    p.scratch.Empty();
    not_added("the archive could not be linked into the work directory");
    return;
  }
  const int code = p.Run(verbs->MoveTail(NameWord(file), kNfoName));
  p.NoteAdd(file, kNfoName, code);
  if (code != 0) {
    const std::string why =
        "FILE_NFO.DIZ NOT ADDED TO " + std::string(TrimRight(file.name)) + ": " + p.Failure(code);
    if (p.Failure(code) != p.cannot_run) p.ctx.log.Log(why);
    p.ctx.NoteNotDone(file.name, why);
  }
}

std::string_view ArchiveProbe::found_member() const { return impl_->found_member; }
std::optional<std::int64_t> ArchiveProbe::SizeAfterAdds(const FileEntry& file) const {
  const auto it = impl_->predicted.find(std::string(TrimRight(file.name)));
  return it == impl_->predicted.end() ? std::nullopt : it->second.size;
}
std::optional<std::int64_t> ArchiveProbe::SizeSeenUnchanged(const FileEntry& file) const {
  return impl_->runner->SizeInHand(file.name);
}
bool ArchiveProbe::CannotRunArchivers() const { return !impl_->cannot_run.empty(); }
std::string ArchiveProbe::CannotRunArchiversReason() const { return impl_->cannot_run; }
const std::string& ArchiveProbe::Refusal() const { return impl_->refusal; }

}  // namespace dz
