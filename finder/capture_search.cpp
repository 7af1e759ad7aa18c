// Capture list and capture phase; see capture_search.h.
#include "finder/capture_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "finder/capture_encoding.h"
#include "services/dos/dos_view.h"
#include "services/files/text_file.h"
#include "services/text/control_bytes.h"
#include "services/text/fixed_text.h"
#include "services/text/unicode_text.h"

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

// A name of up to 12 characters packed into two words, blank-padded, so
// that comparing keys ignores trailing blanks as the texts' comparison does.
struct PackedName {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  bool operator==(const PackedName&) const = default;
};

PackedName Pack(std::string_view name) {
  char bytes[12];
  std::fill(std::begin(bytes), std::end(bytes), ' ');
  std::copy_n(name.begin(), std::min(name.size(), sizeof bytes), bytes);
  PackedName p;
  std::memcpy(&p.head, bytes, 8);
  std::memcpy(&p.tail, bytes + 8, 4);
  return p;
}

// MatchKey of a name, packed, without building the texts.
PackedName PackMatchKey(std::string_view name) {
  std::string_view first8 = name.substr(0, std::min(name.size(), kMatchKeyWidth));
  std::size_t dot = first8.find('.');
  if (dot == std::string_view::npos) return Pack(TrimRight(first8));
  char key[kMatchKeyWidth + 3];
  std::copy_n(first8.begin(), dot + 1, key);
  std::copy_n("ZIP", 3, key + dot + 1);
  return Pack(TrimRight(std::string_view(key, std::min(dot + 4, kMatchKeyWidth))));
}

// Packed names to the ascending positions of the entries that carry them:
// open addressing over a power-of-two table, looked up once per capture
// line. Entries of one key are chained in ascending order; a few words per
// entry, so that a directory of many uploads costs little more than its names.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  explicit NameTable(std::size_t expected) : keys_(expected), next_(expected, kNone) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, Slot{});
    tags_.assign(size, 0);
  }

  // Entries are added in ascending order of position.
  void Add(PackedName key, std::size_t entry) {
    const auto e = static_cast<std::uint32_t>(entry);
    keys_[entry] = key;
    const std::size_t at = SlotOf(key);
    Slot& slot = slots_[at];
    if (slot.key_entry == kNone) {
      tags_[at] = TagOf(Hash(key));
      slot.key_entry = slot.head = e;
    } else if (slot.head == kNone) {
      slot.head = e;
    } else {
      std::uint32_t last = slot.head;
      while (next_[last] != kNone) last = next_[last];
      next_[last] = e;
    }
  }

  // The lowest position still carrying `key`, or none.
  std::optional<std::size_t> First(PackedName key) const {
    const std::size_t at = SlotOf(key);
    if (tags_[at] == 0) return std::nullopt;  // a free slot: the key was never added
    const Slot& slot = slots_[at];
    if (slot.head == kNone) return std::nullopt;
    return slot.head;
  }

  void Remove(PackedName key, std::size_t entry) {
    Slot& slot = slots_[SlotOf(key)];
    const auto e = static_cast<std::uint32_t>(entry);
    if (slot.head == e) {
      slot.head = next_[e];
      return;
    }
    for (std::uint32_t at = slot.head; at != kNone; at = next_[at]) {
      if (next_[at] == e) {
        next_[at] = next_[e];
        return;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t key_entry = kNone;  // an entry whose key the slot holds; kNone: free
    std::uint32_t head = kNone;       // the lowest entry still carrying it
  };

  static std::uint64_t Hash(PackedName key) {
    return (key.head ^ (std::uint64_t{key.tail} << 17)) * 0x9E3779B97F4A7C15ull;
  }
  // Never 0, which marks a free slot.
  static std::uint8_t TagOf(std::uint64_t hash) { return static_cast<std::uint8_t>(hash | 1); }

  // The slot holding `key`, or the free slot where it would go. Most capture
  // lines name no waiting file: the tags, a byte a slot, answer those
  // without touching the slots or the keys.
  std::size_t SlotOf(PackedName key) const {
    const std::uint64_t h = Hash(key);
    const std::uint8_t tag = TagOf(h);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = (h >> 32) & mask;
    while (tags_[i] != 0 && !(tags_[i] == tag && keys_[slots_[i].key_entry] == key))
      i = (i + 1) & mask;
    return i;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint8_t> tags_;   // by slot
  std::vector<PackedName> keys_;     // by entry
  std::vector<std::uint32_t> next_;  // by entry: the next entry of its key
};

// The waiting files, looked up the way a list sorted by name and walked from
// its start would find them, without sorting it for every capture line: by
// exact name, and by MatchKey with the lowest name first.
class PendingIndex {
 public:
  PendingIndex(std::vector<FileEntry> pending, bool skip_ext)
      : entries_(std::move(pending)),
        alive_(entries_.size(), true),
        skip_ext_(skip_ext),
        table_(entries_.size()) {
    // The run's list comes sorted already.
    const auto by_name = [](const FileEntry& a, const FileEntry& b) {
      return CompareText(a.name, b.name) < 0;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_name))
      std::stable_sort(entries_.begin(), entries_.end(), by_name);
    for (std::size_t i = 0; i < entries_.size(); ++i) table_.Add(KeyOf(entries_[i].name), i);
    waiting_ = entries_.size();
  }

  bool empty() const { return waiting_ == 0; }

  // The waiting file that a capture line's name column (upper-cased and
  // left-justified) describes, or none.
  std::optional<std::size_t> Find(std::string_view name_column) const {
    return table_.First(KeyOf(name_column));
  }

  FileEntry Take(std::size_t i) {
    alive_[i] = false;
    --waiting_;
    table_.Remove(KeyOf(entries_[i].name), i);
    return entries_[i];
  }

  // The files still waiting, in name order; the index is spent after this.
  std::vector<FileEntry> TakeRemaining() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!alive_[i]) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.resize(kept);
    waiting_ = 0;
    return std::move(entries_);
  }

 private:
  // Pending names are upper case already; capture names are upper-cased by
  // the line loop.
  PackedName KeyOf(std::string_view name) const {
    return skip_ext_ ? PackMatchKey(name) : Pack(TrimRight(name));
  }

  std::vector<FileEntry> entries_;  // ascending by name
  std::vector<bool> alive_;
  bool skip_ext_;
  std::size_t waiting_ = 0;
  NameTable table_;
};

// The name column of a capture line, upper-cased and left-justified as the
// waiting files' names are, kept in place: it is looked at for every line.
class NameColumn {
 public:
  // False when the column is blank.
  bool Take(std::string_view line) {
    const std::size_t width = std::min(line.size(), kFileNameWidth);
    // Most lines of a listing go on a description: their column is blank.
    constexpr std::string_view kBlankColumn = "            ";
    static_assert(kBlankColumn.size() == kFileNameWidth);
    if (line.substr(0, width) == kBlankColumn) return false;
    std::size_t from = 0;
    while (from < width && line[from] == ' ') ++from;
    if (from == width) return false;
    std::size_t n = 0;
    for (std::size_t i = from; i < width; ++i) {
      const char c = line[i];
      chars_[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::fill(chars_ + n, std::end(chars_), ' ');
    return true;
  }
  std::string_view view() const { return std::string_view(chars_, kFileNameWidth); }

 private:
  char chars_[kFileNameWidth];
};

// Records arrive blank-filled to 80 columns, so the columns are plain views.
std::string_view Field(std::string_view record, std::size_t from, std::size_t width) {
  return from - 1 < record.size() ? record.substr(from - 1, width) : std::string_view();
}

bool IsContinuation(std::string_view record) {
  return IsBlank(Field(record, 1, 31)) &&
         (Field(record, 32, 1) == "|" || !IsBlank(Field(record, 34, kDescriptionWidth)));
}

// The description columns of a capture record as they may enter a listing:
// decoded when the file is UTF-8, without control bytes or escapes, tabs set
// at the line's own columns. A bare CR inside the line ends a description
// line there. Appends at least one line (blank for a blank column) while
// the list holds fewer than `cap`.
void AppendDescription(std::string_view record, bool utf8, DescriptionLines& lines,
                       std::size_t cap) {
  std::string column = Columns(record, 34, kListingWidth);
  if (utf8) column = ToCp437(column, TextEncoding::kUtf8);
  const std::string text = CleanControlBytes(column, 33);
  std::string_view rest = text;
  do {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (lines.size() >= cap) return;
    lines.push_back(Fit(TrimLeft(rest.substr(0, end)), kLineWidth));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  } while (!rest.empty());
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
    const DetectedEncoding encoding = CaptureFileEncoding(host_path_);
    utf8_ = encoding.encoding == TextEncoding::kUtf8;
    const bool utf8_mark = encoding.bom_size == 3;
    if (encoding.encoding == TextEncoding::kUtf16Le ||
        encoding.encoding == TextEncoding::kUtf16Be) {
      // Scanned through a CP437 copy, reopened as the file itself would be.
      Status s = copy_.Make(host_path_, encoding, path_);
      file_.Close();
      if (s.ok()) {
        host_path_ = copy_.path();
        s = file_.Open(host_path_, kCaptureMode, path_);
      }
      if (!s.ok()) {
        callbacks_.report_file_error(s);
        return true;
      }
    }
    bool at_end = false;
    std::string_view line;
    NameColumn name;
    for (;;) {
      const std::int64_t line_position = file_.Position();
      if (Status s = file_.ReadView(line); !s.ok()) {
        at_end = s.code() == err::kEntryNotFound;
        break;
      }
      // A UTF-8 mark is no part of the first line's name column.
      if (line_position == 0 && utf8_mark && line.starts_with("\xEF\xBB\xBF"))
        line.remove_prefix(3);
      log_.LineField(line);
      if (!name.Take(line)) continue;
      std::optional<std::size_t> match = pending_.Find(name.view());
      if (!match) continue;
      const std::string record = Fit(line, kListingWidth);
      if (callbacks_.stop_requested && callbacks_.stop_requested()) {
        file_.Close();
        return false;
      }
      FileEntry file = pending_.Take(*match);
      // At the end of the file there is nothing left to come back for, unless
      // the same line also names another waiting file (SKIPEXT). No resume is
      // not position 0: that is the first line's.
      const bool again = pending_.Find(name.view()).has_value();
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
    file_.Close();
    if (at_end) log_.LineField(Fit("", kListingWidth));
    return true;
  }

 private:
  // Collects the matched line and its continuation lines, closes the file and
  // hands the description to the run.
  void Describe(const FileEntry& file, std::string record) {
    ListingRecord first = PrepareFirstLine(file, settings_.run_date);
    DescriptionLines lines;
    AppendDescription(record, utf8_, lines, kMaxCaptureLines);
    first.description = Fit(lines.front(), kDescriptionWidth);
    while (!file_.AtEnd() && lines.size() < kMaxCaptureLines) {
      if (!file_.ReadNext(record).ok() || !IsContinuation(record)) break;
      AppendDescription(record, utf8_, lines, kMaxCaptureLines);
    }
    if (!settings_.keep_open) {
      file_.Close();
    }
    callbacks_.on_match(file, lines, first);
  }

  bool Reopen(std::int64_t position) {
    if (settings_.keep_open && file_.is_open()) {
      if (Status s = file_.SetPosition(position); !s.ok()) {
        callbacks_.report_file_error(s);
        return false;
      }
      return true;
    }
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
  Cp437Copy copy_;  // outlives the file opened on it
  TextFile file_{kListingWidth};
  bool utf8_ = false;
};

}  // namespace

std::string MatchKey(std::string_view name) {
  // The text of the packed key the capture scan compares.
  const PackedName key = PackMatchKey(name);
  char bytes[12];
  std::memcpy(bytes, &key.head, 8);
  std::memcpy(bytes + 8, &key.tail, 4);
  return std::string(TrimRight(std::string_view(bytes, sizeof bytes)));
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
                     const DriveTable& drives, const CaptureSettings& settings, ProgressLog& log,
                     const CaptureCallbacks& callbacks) {
  if (pending.empty() || capture_files.empty()) return;
  PendingIndex index(std::move(pending), settings.skip_ext);
  for (const std::string& path : capture_files) {
    if (index.empty()) break;
    log.Log(Fit(std::string(kCheckingCaptureMessage) + path, kLogLineWidth));
    FileScan scan(path, drives, settings, index, log, callbacks);
    if (!scan.Run()) break;
  }
  pending = index.TakeRemaining();
}

}  // namespace dz
