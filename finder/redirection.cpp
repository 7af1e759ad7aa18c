// Smart directory redirection: the rules are tried in SMA:SK order on a
// file's cleaned description, and the first whose words it holds moves the
// file into the rule's directory and appends its entry to the rule's listing.
// Touches the rule file (reading only), the file being described, the rule's
// directory and listing, the log and the stop dialog. A move never loses a
// file or an entry, nor leaves one in two places: it begins only when the
// upload can be removed, the listing is opened first, the copy never replaces
// a file and appears only when complete, and the upload goes only once its
// entry is in the listing; should the upload still not go, the copy and the
// entry are taken back. Whatever fails leaves the upload where it was and its
// entry for the export listing.
#include "finder/redirection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finder/dry_run.h"
#include "services/dos/dos_path.h"
#include "services/files/host_files.h"
#include "services/files/text_file.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr std::string_view kNoKeyWords = "NO REDIRECTION KEY WORDS FOUND.";
constexpr int kSharedAccess = 0x42;  // read/write, deny none

// The rules as the file's cursor reads them, all taken by one read when the
// cursor is set. Every upload is tried against every rule from the first:
// the rule file reads those rules again only when a station changed the
// file, since a read per rule would cost a board with many rules far more
// than the rest of its run. The rules an upload is tried against are the
// file as it was at one moment.
class RuleFileCursor : public RuleCursor {
 public:
  explicit RuleFileCursor(RuleFile& file) : file_(file) {}
  std::uint32_t Records() override {
    // A file that cannot be read counts no records, as its count would.
    (void)file_.ReadAll(rules_);
    counted_ = true;
    if (rules_ == nullptr || rules_->rows().empty()) return 0;
    // A read that failed part way left its failure last: no record.
    const Status& last = rules_->rows().back().status;
    const bool failed_last = !last.ok() && last.code() != err::kLayoutMismatch;
    return static_cast<std::uint32_t>(rules_->rows().size() - (failed_last ? 1 : 0));
  }
  RuleRecord& record() override { return file_.record(); }
  Status SetByKeyFromRecord() override {
    next_ = 0;
    const RuleRecord& r = file_.record();
    if (r.priority == 0 && IsBlank(r.word_one) && IsBlank(r.word_two)) {
      // From the first rule: the rules just counted are the ones read.
      if (!std::exchange(counted_, false)) (void)file_.ReadAll(rules_);
      return Status::Ok();
    }
    counted_ = false;
    std::vector<RuleRead> from_key;
    // A file that cannot be read reads as at its end, as the cursor's would.
    (void)file_.ReadFromKey(from_key);
    rules_ = std::make_shared<const RuleSet>(std::move(from_key));
    return Status::Ok();
  }
  bool AtEnd() override { return rules_ == nullptr || next_ >= rules_->rows().size(); }
  Status Next() override {
    if (AtEnd()) return Status::Error(err::kFileNotFound, "End of file");
    const RuleRead& row = rules_->rows()[next_++];
    if (row.status.ok()) file_.record() = row.record;
    return row.status;
  }
  std::shared_ptr<const RuleSet> ReadRules() override {
    if (rules_ == nullptr) return std::make_shared<const RuleSet>();
    if (next_ == 0) return rules_;
    std::vector<RuleRead> rest(rules_->rows().begin() + static_cast<std::ptrdiff_t>(next_),
                               rules_->rows().end());
    next_ = rules_->rows().size();
    return std::make_shared<const RuleSet>(std::move(rest));
  }

 private:
  RuleFile& file_;
  std::shared_ptr<const RuleSet> rules_;
  bool counted_ = false;  // rules_ holds what Records() read from the first rule
  std::size_t next_ = 0;
};

// The rule on the status row, as it is tried.
void ShowTried(const RuleRecord& rule, ProgressLog& log) {
  const std::string one(TrimRight(rule.word_one));
  if (IsBlank(rule.word_two)) {
    log.Status("CHECKING FOR " + one + " IN THE DESCRIPTION.");
    return;
  }
  log.Status("CHECKING FOR " + one + " & " + std::string(TrimRight(rule.word_two)) +
             " IN THE DESCRIPTION.");
}

// True when the listing holds an entry whose first line names `name`.
bool ListingHolds(TextFile& listing, std::string_view name) {
  std::string line;
  if (!listing.GoToFirst().ok()) return false;
  while (!listing.AtEnd()) {
    if (!listing.ReadNext(line).ok()) break;
    const ListingRecord record = ListingRecord::FromLine(line);
    if (IsEntryFirstLine(record) && CompareText(record.filename, name) == 0) return true;
  }
  return false;
}

// Ok when this process may remove `host_file` from its directory: the
// directory is writable and searchable (which a read-only mount or an
// immutable directory is not, for the superuser too), and not a sticky
// directory of another owner's where the file is not this user's.
Status CheckRemovable(const std::string& host_file) {
  const std::string dir = SplitHostPath(host_file).dir;
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return Status::FromErrno(errno, dir);
  struct stat d;
  struct stat f;
  if (::stat(dir.c_str(), &d) != 0 || ::lstat(host_file.c_str(), &f) != 0)
    return Status::FromErrno(errno, host_file);
  const uid_t me = ::geteuid();
  if ((d.st_mode & S_ISVTX) != 0 && me != 0 && f.st_uid != me && d.st_uid != me)
    return Status::Error(err::kAccessDenied,
                         "the directory is sticky and the file is another user's", dir);
  return Status::Ok();
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The destination listing opened shared, an empty one made when it is
// missing; an existing listing is never emptied.
Status OpenListing(TextFile& listing, const std::string& host, const std::string& shown,
                   bool* created) {
  *created = false;
  const ShareMode shared = ShareMode::FromDosCode(kSharedAccess);
  Status s = listing.Open(host, shared, shown);
  if (s.code() != err::kFileNotFound) return s;
  // Another station may make it meanwhile: theirs is used.
  if (s = CreateEmptyFile(host, shown, created); !s.ok()) {
    // The stop dialog names what the host said, as for the other failures.
    if (s.code() == err::kPathNotFound)
      s = Status::Error(err::kPathNotFound, Status::FromErrno(ENOENT).text(), shown);
    return s;
  }
  return listing.Open(host, shared, shown);
}

// A dry run's stand-in for OpenListing: the listing opened to read when it
// is there; when it is not, the answer its creation would give.
Status PeekListing(TextFile& listing, const std::string& host, const std::string& shown) {
  if (Status s = listing.Open(host, ShareMode::FromDosCode(0x40), shown);
      s.code() != err::kFileNotFound) {
    if (s.ok() && ::access(host.c_str(), W_OK) != 0) return Status::FromErrno(errno, shown);
    return s;
  }
  const std::string dir = SplitHostPath(host).dir;
  if (::access(dir.c_str(), W_OK) != 0) {
    Status s = Status::FromErrno(errno, shown);
    if (s.code() == err::kPathNotFound || s.code() == err::kFileNotFound)
      return Status::Error(err::kPathNotFound, Status::FromErrno(ENOENT).text(), shown);
    return s;
  }
  return Status::Ok();
}

// A dry run's stand-in for the copy: the answer it would give, copying nothing.
Status PeekCopy(const std::string& source, const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0)
    return Status::Error(err::kFileExists, "File exists", target);
  if (::access(source.c_str(), R_OK) != 0) return Status::FromErrno(errno, source);
  const std::string dir = SplitHostPath(target).dir;
  if (::access(dir.c_str(), W_OK) != 0) return Status::FromErrno(errno, dir);
  return Status::Ok();
}

// One move of one file by one rule.
class Move {
 public:
  Move(FinderContext& context, const FileEntry& file, const RuleRecord& rule)
      : context_(context), file_(file), rule_(rule) {}

  // True when the file is in the rule's directory and its entry in the
  // rule's listing; `lines` is then emptied. False (after the stop dialog or
  // the log has said why) when it stays where it was.
  bool Run(const ListingRecord& first, DescriptionLines& lines) {
    const DriveTable& drives = context_.program.drives;
    const std::string source =
        ResolvePath(drives, JoinPath(context_.search_path, TrimRight(file_.name)));

    // An upload that could not be removed after its move would stay in two
    // places with two entries.
    if (Status r = CheckRemovable(source); !r.ok()) {
      return Failed(
          Status::Error(r.code(), "cannot be removed from " + r.file() + ": " + r.text()));
    }

    const std::string listing_name(TrimRight(rule_.dest_listing));
    if (listing_name.empty()) {
      return Failed(Status::Error(err::kFileNotFound, "the rule names no destination listing"));
    }
    const std::string listing_host = ResolvePath(drives, listing_name);
    if (listing_host.empty()) {
      return Failed(Status::Error(err::kPathNotFound, "the drive is not mapped", listing_name));
    }
    NoteLocksThatStayHere(context_, SplitHostPath(listing_host).dir);
    const bool dry = context_.program.dry_run;
    if (Status s = dry ? PeekListing(listing_, listing_host, listing_name)
                       : OpenListing(listing_, listing_host, listing_name, &created_);
        !s.ok()) {
      return Failed(Status::Error(s.code(), "listing " + listing_name + ": " + s.text()));
    }
    listing_host_ = listing_host;

    // The rule form upper-cases the directory and a database tool may leave
    // off its final separator: both resolve, as DOS would have.
    const std::string dir_text(TrimRight(rule_.dest_directory));
    const std::string dir_host = ResolvePath(drives, WithFinalSeparator(dir_text));
    if (dir_host.empty()) {
      return Failed(Status::Error(err::kPathNotFound, "the drive is not mapped", dir_text));
    }
    if (SameDirectory(dir_host, SplitHostPath(source).dir)) {
      return Failed(Status::Error(err::kFileExists, "the destination is the search directory"));
    }
    if (!dry) SweepTemps(context_, dir_host);
    // A file there whose name differs only in case is the same DOS file.
    const std::string target = ResolvePath(drives, JoinPath(dir_host, SplitHostPath(source).name));
    const std::string name(TrimRight(file_.name));
    // A run killed between the copy and the removal of the upload left the
    // same bytes there: that move is finished now; any other file of that
    // name is the operator's and stays.
    bool resumed = false;
    if (Status s = dry ? PeekCopy(source, target) : CopyFileNoReplace(source, target); !s.ok()) {
      if (s.code() != err::kFileExists) return Failed(s);
      if (!SameContents(source, target)) {
        return Failed(Status::Error(err::kFileExists, "a file of that name is already there"));
      }
      resumed = true;
      context_.log.Log("FINISHING THE MOVE OF " + name + ": THE SAME FILE IS ALREADY IN " +
                       dir_text);
    }

    ListingRecord entry = first;
    entry.pipe = ' ';
    entry.space = ' ';
    if (dry) {
      const bool listed = resumed && ListingHolds(listing_, file_.name);
      context_.log.Log("WOULD MOVE " + name + " TO " + dir_text);
      if (!listed) {
        std::vector<std::string> records;
        AddRedirectedEntryLines(records, entry, lines);
        TellEntry(context_, file_.name, listing_name, records);
      }
      listing_.Close();  // read only
      lines.clear();
      return true;
    }
    // Held until the upload is gone, so that its entry can still be taken
    // back without taking another station's with it.
    Status written = listing_.HoldAppends();
    const bool listed = written.ok() && resumed && ListingHolds(listing_, file_.name);
    if (written.ok() && !listed) written = WriteRedirectedEntry(listing_, entry, lines);
    if (!written.ok()) {
      const std::string why =
          "ENTRY FOR " + name + " NOT WRITTEN TO " + listing_name + ": " + written.text();
      context_.log.Log(why);
      context_.NoteNotDone(file_.name, "NOT MOVED: " + why);
      // A copy made here replaced nothing, so taking it back loses nothing;
      // one found there is kept. The upload keeps its place and gets its
      // entry in the export listing. A copy that stays would pass for an
      // upload there.
      if (!resumed) {
        if (Status d = DeleteFile(target); !d.ok())
          context_.log.Log("COPY LEFT IN " + dir_text + ": " + d.text());
      }
      TakeBackListing();
      return false;
    }
    if (Status d = DeleteFile(source); !d.ok()) {
      // The move is undone: the upload keeps its place and its one entry
      // goes to the export listing.
      std::string why = name + " NOT REMOVED AFTER ITS MOVE: " + d.text();
      if (!listed) {
        if (Status t = listing_.TakeBackLastAppend(); !t.ok())
          why += "; ITS ENTRY IN " + listing_name + " NOT TAKEN BACK: " + t.text();
      }
      if (!resumed) {
        if (Status c = DeleteFile(target); !c.ok())
          why += "; COPY LEFT IN " + dir_text + ": " + c.text();
      }
      context_.log.Log(why);
      context_.NoteNotDone(file_.name, "NOT MOVED: " + why);
      TakeBackListing();
      return false;
    }
    listing_.Close();  // the entry's write was checked
    lines.clear();
    return true;
  }

 private:
  bool Failed(const Status& s) {
    TakeBackListing();
    const std::string name(TrimRight(file_.name));
    const std::string why = "NOT MOVED TO " + std::string(TrimRight(rule_.dest_directory)) + ": " +
                            name + ": " + s.text();
    context_.log.Log(why);
    context_.NoteNotDone(file_.name, why);
    context_.forms().StopDialog("Error Copying " + Fit(TrimRight(file_.name), kNameWidth) + " to " +
                                Fit(rule_.dest_directory, RuleRecord::kPathWidth) + " - " +
                                s.text());
    return false;
  }

  // A listing made for this move and still empty goes again, so a failed
  // move leaves no trace.
  void TakeBackListing() {
    listing_.Close();
    if (!created_) return;
    struct stat st;
    // An empty listing that stays holds nothing and harms nothing.
    if (stat(listing_host_.c_str(), &st) == 0 && st.st_size == 0) (void)DeleteFile(listing_host_);
    created_ = false;
  }

  FinderContext& context_;
  const FileEntry& file_;
  const RuleRecord& rule_;
  TextFile listing_{kListingWidth};
  std::string listing_host_;
  bool created_ = false;
};

}  // namespace

bool Redirect(FinderContext& context, const FileEntry& file, const ListingRecord& first,
              DescriptionLines& lines, const std::function<void()>& before_move,
              MoveTarget* target) {
  RuleFileCursor rules(context.rules());
  return Redirect(context, rules, file, first, lines, before_move, target);
}

std::shared_ptr<const RuleSet> RuleCursor::ReadRules() {
  std::vector<RuleRead> rows;
  RulePass pass;
  while (!AtEnd()) {
    Status s = Next();
    RuleRecord rule = s.ok() ? record() : RuleRecord();
    rows.push_back(RuleRead{s, std::move(rule)});
    const RulePass::Step step = pass.Take(rows.back().status);
    if (step == RulePass::Step::kEnd || step == RulePass::Step::kSkippedAndEnd) break;
  }
  return std::make_shared<const RuleSet>(std::move(rows));
}

bool Redirect(FinderContext& context, RuleCursor& rules, const FileEntry& file,
              const ListingRecord& first, DescriptionLines& lines,
              const std::function<void()>& before_move, MoveTarget* target) {
  if (rules.Records() == 0) return false;
  rules.record().Clear();
  // A cursor that cannot be set reads as at its end, which is told below.
  (void)rules.SetByKeyFromRecord();
  if (rules.AtEnd()) {
    context.forms().StopDialog("PREMATURE END OF FILE!");
    rules.record().priority = 0;
    (void)rules.SetByKeyFromRecord();  // as above: then no rule is read
  }
  ProgressLog& log = context.log;
  log.Log("ATTEMPTING TO MOVE " + Fit(TrimRight(file.name), kNameWidth));
  log.Scroll();

  const std::shared_ptr<const RuleSet> set = rules.ReadRules();
  // The first rule that applies ends the rules, whether its move succeeds.
  const std::size_t chosen = set->FirstApplying(lines, kLineWidth);
  // What trying the rules one by one up to it shows: the reads passed over
  // and, on a screen, each rule on the status row.
  const std::size_t shown = chosen == RuleSet::kNone ? set->end() : chosen + 1;
  const bool status_row = log.ShowsStatus();
  for (std::size_t i = status_row ? 0 : set->first_told(); i < shown; ++i) {
    if (set->Told(i)) {
      log.Log("RULE SKIPPED: " + set->rows()[i].status.text());
    } else if (status_row && set->Tried(i)) {
      ShowTried(set->rows()[i].record, log);
    }
  }
  if (chosen != RuleSet::kNone) {
    const RuleRecord rule = set->rows()[chosen].record;
    if (before_move) before_move();
    Move move(context, file, rule);
    if (move.Run(first, lines)) {
      if (target != nullptr)
        *target = {std::string(TrimRight(rule.dest_listing)),
                   std::string(TrimRight(rule.dest_directory))};
      return true;
    }
  }
  log.Log(kNoKeyWords);
  return false;
}

}  // namespace dz
