// Capture list and capture phase; see capture_search.h.
#include "finder/capture_search.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>

#include "services/dos/dos_view.h"
#include "services/files/text_file.h"
#include "services/text/fixed_text.h"
#include "shell/run_settings.h"

namespace dz {

namespace {

constexpr std::size_t kMatchKeyWidth = 8;
constexpr std::size_t kLogLineWidth = 78;
constexpr ShareMode kCaptureMode = {Access::kRead, Deny::kWrite};

struct TextLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareText(a, b) < 0;
  }
};

// The waiting files, looked up the way a list sorted by name and walked from
// its start would find them, without sorting it for every capture line: by
// exact name, and by MatchKey with the lowest name first.
class PendingIndex {
 public:
  PendingIndex(std::vector<FileEntry> pending, bool skip_ext)
      : entries_(std::move(pending)), alive_(entries_.size(), true), skip_ext_(skip_ext) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const FileEntry& a, const FileEntry& b) {
      return CompareText(a.name, b.name) < 0;
    });
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      by_name_[std::string(TrimRight(entries_[i].name))].push_back(i);
      if (skip_ext_) by_key_[MatchKey(UpperAZ(entries_[i].name))].insert(i);
    }
    waiting_ = entries_.size();
  }

  bool empty() const { return waiting_ == 0; }

  // The waiting file that a capture line's name column (upper-cased and
  // left-justified) describes, or none.
  std::optional<std::size_t> Find(std::string_view name_column) const {
    if (skip_ext_) {
      auto it = by_key_.find(MatchKey(name_column));
      if (it == by_key_.end() || it->second.empty()) return std::nullopt;
      return *it->second.begin();
    }
    auto it = by_name_.find(std::string(TrimRight(name_column)));
    if (it == by_name_.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
  }

  FileEntry Take(std::size_t i) {
    alive_[i] = false;
    --waiting_;
    auto& same_name = by_name_[std::string(TrimRight(entries_[i].name))];
    same_name.erase(std::find(same_name.begin(), same_name.end(), i));
    if (skip_ext_) by_key_[MatchKey(UpperAZ(entries_[i].name))].erase(i);
    return entries_[i];
  }

  std::vector<FileEntry> Remaining() const {
    std::vector<FileEntry> out;
    out.reserve(waiting_);
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (alive_[i]) out.push_back(entries_[i]);
    return out;
  }

 private:
  std::vector<FileEntry> entries_;  // ascending by name
  std::vector<bool> alive_;
  bool skip_ext_;
  std::size_t waiting_ = 0;
  // Indices ascending, so the front is the lowest name.
  std::unordered_map<std::string, std::deque<std::size_t>> by_name_;
  std::unordered_map<std::string, std::set<std::size_t>> by_key_;
};

// Records arrive blank-filled to 80 columns, so the columns are plain views.
std::string_view Field(std::string_view record, std::size_t from, std::size_t width) {
  return from - 1 < record.size() ? record.substr(from - 1, width) : std::string_view();
}

bool IsContinuation(std::string_view record) {
  return IsBlank(Field(record, 1, 31)) &&
         (Field(record, 32, 1) == "|" || !IsBlank(Field(record, 34, kDescriptionWidth)));
}

std::string DescriptionColumn(std::string_view record) {
  return std::string(TrimLeft(Columns(record, 34, 80)));
}

class FileScan {
 public:
  FileScan(const std::string& path, const DriveTable& drives, const CaptureSettings& settings,
           PendingIndex& pending, ProgressLog& log, const CaptureCallbacks& callbacks)
      : path_(path),
        host_path_(ResolvePath(drives, path)),
        settings_(settings),
        pending_(pending),
        log_(log),
        callbacks_(callbacks) {}

  // False when the operator ended the phase in the stop dialog.
  bool Run() {
    if (Status s = file_.Open(host_path_, kCaptureMode, path_); !s.ok()) {
      callbacks_.report_file_error(s);
      return true;
    }
    bool at_end = false;
    std::string record;
    for (;;) {
      if (file_.AtEnd()) {
        at_end = true;
        break;
      }
      const std::int64_t line_position = file_.Position();
      if (!file_.ReadNext(record).ok()) break;
      log_.LineField(record);
      if (IsBlank(Field(record, 1, kFileNameWidth))) continue;
      const std::string name = LeftJustify(UpperAZ(Field(record, 1, kFileNameWidth)));
      std::optional<std::size_t> match = pending_.Find(name);
      if (!match) continue;
      FileEntry file = pending_.Take(*match);
      // At the end of the file there is nothing left to come back for, unless
      // the same line also names another waiting file (SKIPEXT). No resume is
      // not position 0: that is the first line's.
      const bool again = pending_.Find(name).has_value();
      std::optional<std::int64_t> resume;
      if (!file_.AtEnd() || again) resume = line_position;
      Describe(file, record);
      if (pending_.empty() || !resume) {
        at_end = true;
        break;
      }
      if (!Reopen(*resume)) break;
      if (file_.AtEnd()) {
        if (!callbacks_.stop_dialog(kIncorrectEofText)) return false;
        at_end = true;
        break;
      }
    }
    (void)file_.Close();
    if (at_end) log_.LineField(Fit("", kListingWidth));
    return true;
  }

 private:
  // Collects the matched line and its continuation lines, closes the file and
  // hands the description to the run.
  void Describe(const FileEntry& file, std::string record) {
    ListingRecord first = PrepareFirstLine(file, settings_.run_date);
    const std::string description = DescriptionColumn(record);
    first.description = Fit(description, kDescriptionWidth);
    DescriptionLines lines{Fit(description, kLineWidth)};
    while (!file_.AtEnd() && lines.size() < kMaxCaptureLines) {
      if (!file_.ReadNext(record).ok() || !IsContinuation(record)) break;
      lines.push_back(Fit(DescriptionColumn(record), kLineWidth));
    }
    if (Status s = file_.Close(); !s.ok()) callbacks_.report_file_error(s);
    callbacks_.on_match(file, lines, first);
  }

  bool Reopen(std::int64_t position) {
    if (Status s = file_.Open(host_path_, kCaptureMode, path_); !s.ok()) {
      callbacks_.report_file_error(s);
      return false;
    }
    if (Status s = file_.SetPosition(position); !s.ok()) {
      callbacks_.report_file_error(s);
      return false;
    }
    return true;
  }

  const std::string& path_;
  std::string host_path_;
  const CaptureSettings& settings_;
  PendingIndex& pending_;
  ProgressLog& log_;
  const CaptureCallbacks& callbacks_;
  TextFile file_{kListingWidth};
};

}  // namespace

std::string MatchKey(std::string_view name) {
  std::string key = Fit(name, kMatchKeyWidth);
  if (std::size_t dot = key.find('.'); dot != std::string::npos) {
    key = Fit(key.substr(0, dot + 1) + "ZIP", kMatchKeyWidth);
  }
  return std::string(TrimRight(key));
}

std::vector<std::string> BuildCaptureList(std::string_view import_spec, const DriveTable& drives) {
  const std::string setting(Trim(import_spec));
  if (setting.empty()) return {};
  const std::size_t last_separator = setting.find_last_of("\\/");
  const std::size_t p = last_separator == std::string::npos ? 0 : last_separator + 1;
  const std::string directory = setting.substr(0, p);
  const std::string mask = setting.substr(p);
  if (mask.empty()) return {};
  const std::string host_dir = p == 0 ? CurrentDirectory() : ResolvePath(drives, directory);
  DirectoryView view = ListDirectory(host_dir, mask);
  std::vector<std::string> paths;
  for (const DosEntry& entry : view.entries) {
    if (entry.is_directory) continue;
    paths.push_back(directory + entry.name);
  }
  std::sort(paths.begin(), paths.end(), TextLess{});
  return paths;
}

void RunCapturePhase(const std::vector<std::string>& capture_files, std::vector<FileEntry>& pending,
                     std::string& import_spec, const DriveTable& drives,
                     const CaptureSettings& settings, ProgressLog& log,
                     const CaptureCallbacks& callbacks) {
  if (pending.empty()) return;
  PendingIndex index(std::move(pending), settings.skip_ext);
  for (const std::string& path : capture_files) {
    if (index.empty()) break;
    import_spec = Fit(path, RunSettings::kImportSpecWidth);
    log.Log(Fit(std::string(kCheckingCaptureMessage) + path, kLogLineWidth));
    FileScan scan(path, drives, settings, index, log, callbacks);
    if (!scan.Run()) break;
  }
  pending = index.Remaining();
}

}  // namespace dz
