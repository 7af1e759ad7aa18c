#include "finder/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "finder/archive_probe.h"
#include "finder/archiver_verbs.h"
#include "finder/capture_search.h"
#include "finder/cleanup.h"
#include "finder/dry_run.h"
#include "finder/entry_batch.h"
#include "finder/file_list.h"
#include "finder/listing_format.h"
#include "finder/options_field.h"
#include "finder/own_files.h"
#include "finder/progress_screen.h"
#include "finder/read_ahead.h"
#include "finder/redirection.h"
#include "finder/run_date.h"
#include "finder/run_report.h"
#include "finder/scratch_directory.h"
#include "rules/file_errors.h"
#include "rules/rule_file.h"
#include "services/dos/dos_path.h"
#include "services/files/directory_lock.h"
#include "services/files/directory_watch.h"
#include "services/files/file_descriptor.h"
#include "services/files/host_files.h"
#include "services/forms/message_box.h"
#include "services/settings/finder_words.h"
#include "services/text/fixed_text.h"
#include "services/text/stop_request.h"

namespace dz {

namespace {

// Makes the directory current at construction current again at the end of
// the run, whichever way the run ends.
class CurrentDirectoryKeeper {
 public:
  CurrentDirectoryKeeper() : saved_(CurrentDirectory()) {}
  // Nothing after a run is found relative to it: the shell goes back to the
  // launch directory itself.
  ~CurrentDirectoryKeeper() { (void)ChangeDirectory(DriveTable(), saved_); }
  CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
  CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

 private:
  std::string saved_;
};

// Which DRIVE_ setting maps the drive of a DOS path, and to what.
std::string DriveNote(std::string_view dos_path, const DriveTable& drives,
                      const StartupValues& values) {
  bool lettered = dos_path.size() >= 2 && dos_path[1] == ':';
  bool rooted = !dos_path.empty() && dos_path[0] == '\\';
  if (!lettered && !rooted) return {};  // native and relative paths need no drive
  char drive = lettered ? UpperAZ(dos_path[0]) : drives.DriveOf(CurrentDirectory());
  std::string word = std::string("DRIVE_") + drive;
  std::string host = drives.HostDir(drive);
  if (IsBlank(values.Any(word)))
    return " (" + word + " is not set, so " + drive + ": is the host directory " + host + ")";
  return " (" + word + " maps " + drive + ": to " + host + ")";
}

// What stands for the host path of a DOS path whose drive has no mapping.
std::string UnmappedDriveText(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':')
    return std::string("drive ") + UpperAZ(dos_path[0]) + ": has no DRIVE_" + UpperAZ(dos_path[0]) +
           " setting";
  return "no host path";
}

class FinderRun {
 public:
  FinderRun(ProgramState& program, ProgressScreen& screen, RunReport* report)
      : program_(program), screen_(screen), context_{program, screen, {},     {}, {},
                                                     {},      {},     report, {}} {}
  // A run left half way (the program ended from a dialog) still writes the
  // entries it finished.
  ~FinderRun() {
    try {
      entries_.Flush();
    } catch (...) {
      // Only the log of a failed append can throw, and the entry is lost either way.
    }
  }
  FinderRun(const FinderRun&) = delete;
  FinderRun& operator=(const FinderRun&) = delete;

  void Run();
  const RunSummary& summary() const { return summary_; }

 private:
  void Steps();
  // False (after the log has said so) when another station holds the
  // search directory.
  bool TakeSearchLock(const std::string& shown_dir);
  bool OpenExportListing();
  void ArchivePhase();
  void CapturePhase();
  void LastPhase();
  // The clean-up, then redirection or the export listing, for the file in hand.
  void Describe(const FileEntry& file, ListingRecord& first, DescriptionSource source);
  // DIZ=Y: captured descriptions go into their archives as FILE_NFO.DIZ.
  bool AddsNfo() const {
    const std::string& diz = program_.settings.add_diz;
    return !diz.empty() && UpperAZ(diz[0]) == 'Y';
  }
  void NoteFailedAppend(const Status& status, std::string_view file, const std::string& listing);
  // An upload the last probe gave up for its cost is counted as not done.
  void NoteRefusal(const FileEntry& file) {
    if (!probe_->Refusal().empty())
      context_.NoteNotDone(file.name, "ARCHIVE TOO COSTLY TO READ (" + probe_->Refusal() + ")");
  }
  // The entry of `file` for the export listing: queued, or told in a dry run.
  void AddEntry(const FileEntry& file, bool described, std::vector<std::string> records);
  // Before a file is begun: true when a stop request ends the run here, with
  // `undone` files (besides those still pending) left without an entry.
  bool StopsBefore(std::size_t undone);
  // The host path of an upload (uploads are mostly named as the DOS view
  // shows them).
  std::string HostPath(const FileEntry& file) const;
  // False (logged, noted as not done) when the upload cannot be read: no
  // entry is written for it, so a later run describes it.
  bool Readable(const FileEntry& file);
  // `file` with its size as it stands now: adding the message file or
  // FILE_NFO.DIZ changed it.
  FileEntry AsItStands(const FileEntry& file);

  // Declared first, so it is let go after everything else of the run.
  DirectoryLock search_lock_;
  UniqueFd search_dir_;  // the search directory, for its uploads by name
  DirectoryWatch search_watch_;
  ProgramState& program_;
  ProgressScreen& screen_;
  FinderContext context_;
  TextFile export_listing_{kListingWidth};
  EntryBatch entries_{export_listing_,
                      [this](const std::string& file, bool described, const Status& s) {
                        if (described) --summary_.described;
                        NoteFailedAppend(s, file, export_listing_.name());
                      }};
  std::vector<FileEntry> file_list_;
  std::vector<FileEntry> pending_list_;
  std::vector<std::string> capture_files_;
  DescriptionLines lines_;
  std::unique_ptr<ArchiveProbe> probe_;
  std::optional<DescriptionCleaner> cleaner_;
  RunSummary summary_;
};

void FinderRun::Run() {
  Steps();
  summary_.not_done = std::move(context_.not_done);
  context_.not_done.clear();
}

void FinderRun::Steps() {
  RunSettings& settings = program_.settings;
  context_.options = FinderOptionsFrom(program_.values, settings.debug_level);
  // The settings do not change while the run goes on: GONE is taken apart once.
  CleanupOptions cleanup;
  cleanup.filter = context_.options.filter;
  cleanup.gone = program_.values.FromSettings("GONE");
  cleanup.line_limit = context_.options.line_limit;
  cleanup.debug = context_.options.debug;
  cleaner_.emplace(std::move(cleanup));
  screen_.SetOptions(BuildOptionsField(settings, program_.values, context_.options,
                                       program_.rules->Records() > 0));
  if (program_.dry_run) screen_.Log(std::string(kDryRunMessage));
  for (const std::string& note : SettingsFileNotes(program_)) screen_.Log(note);
  CurrentDirectoryKeeper keeper;

  program_.rules->Close();  // reopened at once
  if (program_.dry_run)
    OpenRecordFileAsItIs(*program_.rules);
  else
    OpenRecordFile(*program_.forms, *program_.rules);

  ReadTimeZoneOnce();
  context_.run_date = RunDateForToday();
  std::string search_path = WithFinalSeparator(settings.search_directory);
  context_.search_path = ResolvePath(program_.drives, search_path);
  // A mistyped search directory must not look like a run with nothing to do.
  if (!ChangeDirectory(program_.drives, search_path).ok()) {
    std::string typed(TrimRight(settings.search_directory));
    std::string host =
        context_.search_path.empty() ? UnmappedDriveText(typed) : context_.search_path;
    summary_.missing_search_directory = host;
    screen_.Log(std::string(kSearchDirectoryNotFound) + typed + " (" + host + ")");
    return;
  }
  search_dir_.Reset(::open(context_.search_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  // Two stations on a share whose locks stay on each machine would both
  // describe the directory and both write the rule file: said before anything.
  NoteLocksThatStayHere(context_, context_.search_path);
  NoteLocksThatStayHere(context_, SplitHostPath(program_.rules->host_path()).dir);

  capture_files_ = BuildCaptureList(settings.import_spec, program_.drives);
  // Only DOS names are capture files; say so rather than search nothing unseen.
  if (capture_files_.empty() && !IsBlank(settings.import_spec))
    screen_.Log("NO CAPTURE FILE MATCHES " + std::string(TrimRight(settings.import_spec)));

  const std::string shown_dir(TrimRight(settings.search_directory));
  // A dry run takes no lock: its lock file would change the directory.
  if (!program_.dry_run && !TakeSearchLock(shown_dir)) return;

  // Begun before the directory pass: what it then tells changed since had
  // its stat taken before the change.
  search_watch_ = DirectoryWatch(context_.search_path);
  context_.search_watch = &search_watch_;
  FileListing listing = BuildFileList(context_.search_path);
  // What killed runs left behind is among the listing's dot-names.
  if (!program_.dry_run) {
    SweepTemps(context_, context_.search_path, listing.hidden);
    SweepTemps(context_, SplitHostPath(program_.rules->host_path()).dir);
    RemoveStaleScratch(context_.search_path, listing.hidden);
  }
  for (const std::string& host_name : listing.not_dos)
    screen_.Log("NOT A DOS FILE NAME, LEFT UNTOUCHED: " + host_name);
  file_list_ = std::move(listing.files);
  for (const OwnFile& own : LeaveOutOwnFiles(program_, context_.search_path, file_list_))
    screen_.Log("NOT AN UPLOAD, LEFT OUT: " + own.name + " (" + own.what + ")");
  // Every run that ends says why, also one with nothing to do.
  if (file_list_.empty()) {
    screen_.Log("NO FILES TO DESCRIBE IN " + shown_dir);
    return;
  }

  if (!OpenExportListing()) {
    summary_.files = static_cast<int>(file_list_.size());
    return;
  }
  const std::size_t found = file_list_.size();
  RemoveListedFiles(file_list_, export_listing_, settings.recheck == 1);
  if (file_list_.empty()) {
    screen_.Log("ALL " + std::to_string(found) + " FILES IN " + shown_dir + " ARE LISTED IN " +
                export_listing_.name());
  }
  summary_.files = static_cast<int>(file_list_.size());
  if (context_.report != nullptr) context_.report->Begin(file_list_);
  probe_ = std::make_unique<ArchiveProbe>(context_);

  ArchivePhase();
  if (!summary_.interrupted) CapturePhase();
  if (!summary_.interrupted && StopRequested()) StopsBefore(0);
  if (!summary_.interrupted) LastPhase();
  entries_.Flush();
  probe_.reset();
  export_listing_.Close();  // each append was checked
}

bool FinderRun::TakeSearchLock(const std::string& shown_dir) {
  Status s = DirectoryLock::Take(context_.search_path, search_lock_);
  if (s.code() == err::kSharing) {
    screen_.Log("SEARCH DIRECTORY IN USE BY ANOTHER STATION: " + shown_dir);
    summary_.in_use = true;
    return false;
  }
  // A directory this station may not write to cannot be locked; nothing in
  // it can be moved or changed either, so the run goes on, said once.
  if (!s.ok()) screen_.Log("SEARCH DIRECTORY NOT LOCKED: " + shown_dir + ": " + s.text());
  return true;
}

bool FinderRun::OpenExportListing() {
  const std::string& name = program_.settings.export_file;
  std::string host = ResolvePath(program_.drives, name);
  if (program_.dry_run) {
    // Read only; a listing that is not there yet lists nothing.
    Status s = export_listing_.Open(host, ShareMode::FromDosCode(0x40), name);
    if (s.ok() || s.code() == err::kFileNotFound) return true;
  }
  ShareMode deny_write = ShareMode::FromDosCode(0x22);
  if (!host.empty()) NoteLocksThatStayHere(context_, SplitHostPath(host).dir);
  Status s = export_listing_.Open(host, deny_write, name);
  // Only a missing listing is made, and never by emptying a file: a listing
  // that another station made or holds meanwhile must not be wiped.
  if (s.code() == err::kFileNotFound) {
    s = CreateEmptyFile(host, name);
    if (s.ok()) s = export_listing_.Open(host, deny_write, name);
  }
  if (s.ok()) return true;
  // The DOS path alone does not tell the operator which host directory is
  // missing, nor which setting to change.
  if (s.code() == err::kPathNotFound) {
    std::string where = host.empty() ? UnmappedDriveText(name)
                                     : host + DriveNote(name, program_.drives, program_.values);
    s = Status::Error(s.code(), "Path not found: " + where, s.file());
  }
  // The log says it too: a headless report goes to standard error only.
  if (s.code() == err::kSharing) {
    screen_.Log("EXPORT LISTING IN USE BY ANOTHER STATION: " + name);
    summary_.in_use = true;
  } else {
    const std::string why = "EXPORT LISTING NOT OPENED: " + name;
    screen_.Log(why + ": " + s.text());
    // Every upload waits for a listing that can be written.
    for (const FileEntry& file : file_list_) context_.NoteNotDone(file.name, why + ": " + s.text());
  }
  ReportFileError(*program_.forms, s);
  return false;
}

void FinderRun::ArchivePhase() {
  // Consumed from the front in name order; nothing looks at the rest
  // meanwhile. The files still pending are gathered at the front of the
  // same list, which then becomes the pending list: one list of names, not two.
  std::vector<FileEntry> files = std::move(file_list_);
  file_list_.clear();
  std::size_t pending = 0;
  auto keep_pending = [&](std::size_t i) {
    if (pending != i) files[pending] = std::move(files[i]);
    ++pending;
  };
  // Only the entries before the one in hand are moved: the rest may be read ahead.
  if (!context_.options.no_diz)
    probe_->StartReadAhead(files, ReadingThreads(program_.values, files.size()));
  struct EndReading {
    ArchiveProbe& probe;
    ~EndReading() { probe.EndReadAhead(); }
  } end_reading{*probe_};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (StopRequested()) {
      const std::size_t undone = files.size() - i;
      files.resize(pending);
      pending_list_ = std::move(files);
      StopsBefore(undone);
      return;
    }
    FileEntry& file = files[i];
    lines_.clear();
    if (!Readable(file)) continue;
    if (context_.options.no_diz) {
      keep_pending(i);
      continue;
    }
    ListingRecord first;
    if (probe_->Probe(file, lines_, first)) {
      Describe(file, first, DescriptionSource::kArchive);
    } else if (probe_->CannotRunArchivers() && ArchiverFor(file.name) != nullptr) {
      // Not looked into: listed now, it would never be looked into.
      context_.NoteNotDone(file.name, "NOT PROBED: " + probe_->CannotRunArchiversReason());
    } else {
      // Given up for its cost, it still gets an entry from the other sources.
      NoteRefusal(file);
      keep_pending(i);
    }
  }
  files.resize(pending);
  pending_list_ = std::move(files);
}

void FinderRun::CapturePhase() {
  if (pending_list_.empty()) return;
  // A capture file may be the export listing itself.
  entries_.Flush();
  CaptureCallbacks callbacks;
  callbacks.on_match = [this](const FileEntry& file, DescriptionLines& lines,
                              ListingRecord& first) {
    lines_ = std::move(lines);
    Describe(file, first, DescriptionSource::kCapture);
    lines.clear();
  };
  callbacks.report_file_error = [this](const Status& s) { ReportFileError(*program_.forms, s); };
  callbacks.stop_dialog = [this](std::string_view text) {
    return program_.forms->StopDialog(text);
  };
  callbacks.stop_requested = [] { return StopRequested(); };
  CaptureSettings capture;
  capture.run_date = context_.run_date;
  capture.skip_ext = context_.options.skip_ext;
  capture.keep_open = program_.settings.use_smart != "Y" && !AddsNfo();
  RunCapturePhase(capture_files_, pending_list_, program_.drives, capture, screen_, callbacks);
}

void FinderRun::LastPhase() {
  std::vector<FileEntry> waiting = std::move(pending_list_);
  pending_list_.clear();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (StopRequested()) {
      pending_list_.assign(waiting.begin() + static_cast<std::ptrdiff_t>(i), waiting.end());
      StopsBefore(0);
      return;
    }
    FileEntry& file = waiting[i];
    lines_.clear();
    if (context_.options.readme) {
      ListingRecord first;
      if (probe_->ProbeReadme(file, lines_, first)) {
        Describe(file, first, DescriptionSource::kReadme);
        continue;
      }
      NoteRefusal(file);
      lines_.clear();
    }
    const FileEntry listed = AsItStands(file);
    AddEntry(file, false, {NotFoundLine(listed, context_.run_date)});
    if (context_.report != nullptr) {
      RunReport::Upload& u = context_.report->For(file.name);
      u.size = listed.size;
      u.outcome = "not found";
      u.listing = program_.settings.export_file;
    }
    ++summary_.not_found;
  }
}

void FinderRun::Describe(const FileEntry& file, ListingRecord& first, DescriptionSource source) {
  if (lines_.empty()) return;
  std::int64_t size = AsItStands(file).size;
  first.size_and_date = SizeAndDate(size, context_.run_date);
  cleaner_->CleanUp(lines_, first, screen_, program_.debug);

  const bool smart = !lines_.empty() && program_.settings.use_smart == "Y";
  RunReport::Upload* record = context_.report ? &context_.report->For(file.name) : nullptr;
  if (record != nullptr && !lines_.empty()) {
    record->outcome = "described";
    record->source = source == DescriptionSource::kCapture  ? "capture"
                     : source == DescriptionSource::kReadme ? "README"
                                                            : std::string(probe_->found_member());
    record->lines = lines_;
    record->listing = program_.settings.export_file;
    record->size = size;
  }
  // A rule's listing may be the export listing itself: what is queued goes
  // there first, when a rule applies.
  MoveTarget target;
  const bool moved =
      smart && Redirect(
                   context_, file, first, lines_, [this] { entries_.Flush(); }, &target);
  if (moved && record != nullptr) {
    record->listing = target.listing;
    record->moved_to = target.directory;
  }
  if (moved) {
    ++summary_.moved;
    ++summary_.described;
  } else if (!lines_.empty()) {
    // Into the archive before the entry is made, so the entry gives the
    // size the upload has with it.
    if (source == DescriptionSource::kCapture && AddsNfo()) {
      probe_->InsertNfo(file, lines_);
      size = AsItStands(file).size;
      first.size_and_date = SizeAndDate(size, context_.run_date);
      if (record != nullptr) record->size = size;
    }
    std::vector<std::string> records;
    AddEntryLines(records, first, lines_);
    AddEntry(file, true, std::move(records));
    ++summary_.described;
  }
  if (moved && source == DescriptionSource::kCapture && AddsNfo()) {
    screen_.Log("FILE_NFO.DIZ NOT ADDED TO " + std::string(TrimRight(file.name)) +
                ": a rule moved it");
    if (record != nullptr) record->not_done.push_back("FILE_NFO.DIZ NOT ADDED: a rule moved it");
  }
  lines_.clear();
}

bool FinderRun::StopsBefore(std::size_t undone) {
  if (!StopRequested()) return false;
  entries_.Flush();
  summary_.interrupted = true;
  summary_.left_undone = static_cast<int>(undone + pending_list_.size());
  screen_.Log(std::string(kRunInterruptedMessage) + std::to_string(summary_.left_undone) +
              " FILES LEFT UNDONE");
  return true;
}

void FinderRun::AddEntry(const FileEntry& file, bool described, std::vector<std::string> records) {
  if (program_.dry_run)
    TellEntry(context_, file.name, program_.settings.export_file, records);
  else
    entries_.Add(file.name, described, std::move(records));
}

void FinderRun::NoteFailedAppend(const Status& status, std::string_view file,
                                 const std::string& listing) {
  const std::string why = "ENTRY NOT WRITTEN TO " + listing + ": " + status.text();
  screen_.Log("ENTRY FOR " + std::string(TrimRight(file)) + " NOT WRITTEN TO " + listing + ": " +
              status.text());
  if (context_.report != nullptr) {
    RunReport::Upload& u = context_.report->For(file);
    u.outcome = "not done";
    u.listing.clear();
  }
  // The report takes its reason from the closing counts.
  context_.NoteNotDone(file, why);
}

std::string FinderRun::HostPath(const FileEntry& file) const {
  return ResolvePath(program_.drives, JoinPath(context_.search_path, TrimRight(file.name)));
}

bool FinderRun::Readable(const FileEntry& file) {
  // Opened already by a thread reading ahead, and unchanged since.
  if (probe_ != nullptr && probe_->ReadAheadHolds(file)) return true;
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string name(TrimRight(file.name));
  // Uploads are mostly named as the DOS view shows them: opened from the
  // search directory in one step, else by the walk that finds any spelling.
  int fd = search_dir_.ok() ? ::openat(search_dir_.get(), name.c_str(), kFlags) : -1;
  if (fd < 0 && (!search_dir_.ok() || errno == ENOENT)) fd = ::open(HostPath(file).c_str(), kFlags);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  const std::string why =
      "CANNOT READ " + std::string(TrimRight(file.name)) + ": " + Status::FromErrno(errno).text();
  screen_.Log(why);
  context_.NoteNotDone(file.name, why);
  return false;
}

FileEntry FinderRun::AsItStands(const FileEntry& file) {
  FileEntry now = file;
  // A dry run changed nothing: the size is what its adds made of a copy.
  if (program_.dry_run && probe_ != nullptr) {
    if (const auto size = probe_->SizeAfterAdds(file)) {
      now.size = *size;
      return now;
    }
  }
  // Just found unchanged, and not written into since: no other look is needed.
  if (probe_ != nullptr) {
    if (const auto size = probe_->SizeSeenUnchanged(file)) {
      now.size = *size;
      return now;
    }
  }
  // Untouched since the directory pass (nor written into by the run): its
  // size is the one the pass saw.
  if (search_watch_.Vouches(file.name, file.stamp)) return now;
  struct stat st;
  const std::string name(TrimRight(file.name));
  if ((search_dir_.ok() && ::fstatat(search_dir_.get(), name.c_str(), &st, 0) == 0) ||
      ::stat(HostPath(file).c_str(), &st) == 0)
    now.size = st.st_size;
  return now;
}

}  // namespace

std::string ClosingLine(const RunSummary& s) {
  return "DONE: " + std::to_string(s.files) + " FILES, " + std::to_string(s.described) +
         " DESCRIBED, " + std::to_string(s.not_found) + " NOT FOUND, " + std::to_string(s.moved) +
         " MOVED, " + std::to_string(NotDoneCount(s)) + " NOT DONE";
}

int RunExitCode(const RunSummary& s) {
  if (s.in_use) return kExitInUse;
  // Nothing was done: a board event must not take that for success.
  if (!s.missing_search_directory.empty()) return kExitNotStarted;
  if (s.interrupted) return kExitInterrupted;
  if (!s.not_done.empty()) return kExitNotAllDone;
  return kExitDone;
}

RunSummary RunFinder(ProgramState& program, RunReport* report) {
  if (!OverlongFinderWords(program.values).empty()) {
    ShowMessageBox(*program.forms, {"GONE in DIZSCOUT.INI is longer than 81",
                                    "characters: the run does not start.", ""});
    return {};
  }
  ProgressScreen screen(*program.forms);
  FinderRun run(program, screen, report);
  run.Run();
  // What the closing counts name as not done is the report's too.
  if (report != nullptr) {
    for (const NotDoneFile& f : run.summary().not_done) {
      RunReport::Upload& u = report->For(f.name);
      u.outcome = "not done";
      if (std::find(u.not_done.begin(), u.not_done.end(), f.reason) == u.not_done.end())
        u.not_done.push_back(f.reason);
    }
  }
  // A board event's log ends with what was done, and what not and why.
  if (program.settings.run_mode != 1) {
    for (const NotDoneFile& f : run.summary().not_done)
      screen.Log("NOT DONE: " + f.name + ": " + f.reason);
    screen.Log(ClosingLine(run.summary()));
  }
  // A missing search directory is told on the set-up screen instead.
  if (program.settings.run_mode == 1 && run.summary().missing_search_directory.empty())
    screen.WaitAtEnd(run.summary());
  return run.summary();
}

}  // namespace dz
