#include "rules/rule_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "rules/rule_set.h"
#include "services/files/host_files.h"
#include "services/files/temp_file.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::size_t kHeadBytes = 100;  // SQLite's database header

// The record's fields as parameters 1 to 5, stored without trailing blanks.
void BindFields(sqlite::Statement& st, const RuleRecord& r) {
  st.Bind(1, static_cast<std::int64_t>(r.priority));
  st.Bind(2, TrimRight(r.word_one));
  st.Bind(3, TrimRight(r.word_two));
  st.Bind(4, TrimRight(r.dest_listing));
  st.Bind(5, TrimRight(r.dest_directory));
}

constexpr const char* kCreateTable =
    "CREATE TABLE SMART (PRIORITY INTEGER NOT NULL, WORD_ONE TEXT NOT NULL,\n"
    "  WORD_TWO TEXT NOT NULL, DEST_LISTING TEXT NOT NULL,\n"
    "  DEST_DIRECTORY TEXT NOT NULL)";
constexpr const char* kCreateKey =
    "CREATE UNIQUE INDEX SMA_SK ON SMART\n"
    "  (PRIORITY, upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC)";

constexpr const char* kColumns =
    "SELECT rowid, PRIORITY, WORD_ONE, WORD_TWO, DEST_LISTING, DEST_DIRECTORY FROM SMART";
constexpr const char* kKeyOrderAll =
    " ORDER BY PRIORITY, upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC";
constexpr const char* kFirstRow = " LIMIT 1";
// Records at or after (?1, ?2, ?3) in SMA:SK order; the third component runs
// backwards. "%s" is "<" for after, "<=" for at or after.
constexpr const char* kFromKeyFormat =
    " WHERE PRIORITY > ?1 OR (PRIORITY = ?1 AND (upper(rtrim(WORD_ONE)) > upper(rtrim(?2))"
    " OR (upper(rtrim(WORD_ONE)) = upper(rtrim(?2)) AND upper(rtrim(WORD_TWO)) %s "
    "upper(rtrim(?3)))))";

struct Column {
  const char* name;
  const char* type;
};
constexpr Column kLayout[] = {{"PRIORITY", "INTEGER"},
                              {"WORD_ONE", "TEXT"},
                              {"WORD_TWO", "TEXT"},
                              {"DEST_LISTING", "TEXT"},
                              {"DEST_DIRECTORY", "TEXT"}};

// Schema text compared without blanks, quotes or letter case, so an index
// made by hand in an SQLite tool with other spacing still counts as ours.
std::string NormalizedSql(std::string_view sql) {
  std::string out;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '`' || c == '[' ||
        c == ']') {
      continue;
    }
    out += UpperAZ(c);
  }
  return out;
}

// A stored text as its field: Ok unless it would have to be cut.
bool ToField(std::string_view stored, std::size_t width, std::string& field) {
  std::string_view t = TrimRight(stored);
  if (t.size() > width) return false;
  field = Fit(t, width);
  return true;
}

}  // namespace

std::string RuleRecord::Image() const {
  std::string out(1, static_cast<char>(priority));
  out += Fit(word_one, kWordWidth);
  out += Fit(word_two, kWordWidth);
  out += Fit(dest_listing, kPathWidth);
  out += Fit(dest_directory, kPathWidth);
  return out;
}

bool RuleRecord::SameAs(const RuleRecord& other) const { return SameText(Image(), other.Image()); }

RuleFile::RuleFile(std::string host_path, std::string shown_name) {
  SetName(std::move(host_path), std::move(shown_name));
}

void RuleFile::SetName(std::string host_path, std::string shown_name) {
  host_path_ = std::move(host_path);
  shown_name_ = shown_name.empty() ? host_path_ : std::move(shown_name);
}

Status RuleFile::Remember(Status s) {
  last_ = s.ok() ? s : s.WithFile(shown_name_);
  return last_;
}

Status RuleFile::Failed(int code, std::string text) {
  return Remember(Status::Error(code, std::move(text)));
}

void RuleFile::CloseAll() {
  // SQLite first: closing the sentinel earlier would drop SQLite's locks.
  all_rows_.reset();
  all_rows_stamp_known_ = false;
  head_.Unmap();
  statements_.Clear();
  db_.Close();
  sentinel_.Close();
  exclusive_ = false;
  current_ = 0;
  cursor_ = Cursor::kStart;
  hold_next_ = false;
  held_ = 0;
}

Status RuleFile::Open(int dos_access_code) {
  if (is_open()) return Failed(err::kAlreadyOpen, "File already open");
  Status s = SharedFile::Open(host_path_, ShareMode::FromDosCode(dos_access_code), &sentinel_);
  if (!s.ok()) {
    sentinel_.Close();
    return Remember(s);
  }
  exclusive_ = dos_access_code == kExclusive;

  struct stat st {};
  if (::fstat(sentinel_.fd(), &st) != 0) {
    s = Status::FromErrno(errno);
    CloseAll();
    return Remember(s);
  }
  // An empty file is what a crash during a foreign create leaves: missing.
  if (st.st_size == 0) {
    CloseAll();
    return Failed(err::kFileNotFound, "File not found (the file is empty)");
  }
  // Read the header through the sentinel: no other descriptor may be opened.
  char header[16] = {};
  if (!S_ISREG(st.st_mode) ||
      ::pread(sentinel_.fd(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::string_view(header, sizeof header) != std::string_view("SQLite format 3\0", 16)) {
    CloseAll();
    return Failed(err::kLayoutMismatch, "Not a rule file (not an SQLite database)");
  }

  s = db_.Open(host_path_, /*create=*/false, busy_ms_);
  if (s.ok()) {
    // A file switched to WAL by some tool goes back to a rollback journal,
    // which works on a network share.
    std::string journal;
    {
      sqlite::Statement mode(db_, "PRAGMA journal_mode");
      if (mode.Step()) journal = UpperAZ(mode.Text(0));
      s = mode.status();
    }
    // A file left in WAL still works where WAL does; the switch is a courtesy.
    if (s.ok() && journal == "WAL") (void)db_.Exec("PRAGMA journal_mode=DELETE");
  }
  if (s.ok()) s = CheckLayout();
  if (s.ok()) s = CheckKey();
  if (s.ok()) s = CheckIntact();
  // Without the mapping every ReadAll asks SQLite instead: slower, as sure.
  if (s.ok() && SqliteReadsTheSentinelsFile()) (void)head_.Map(sentinel_.fd(), kHeadBytes);
  if (!s.ok() && !(s.code() == err::kKeyInvalid && exclusive_)) CloseAll();
  return Remember(s);
}

bool RuleFile::SqliteReadsTheSentinelsFile() {
  // A file renamed into place between the two opens would leave the mapping
  // on a file whose counter never moves while SQLite reads another.
  int moved = 1;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
      moved != 0)
    return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(sentinel_.fd(), &held) == 0 && ::stat(host_path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Status RuleFile::CheckLayout() {
  sqlite::Statement table(db_,
                          "SELECT type FROM sqlite_master WHERE lower(name) = 'smart' "
                          "AND type = 'table'");
  if (!table.Step()) {
    if (!table.status().ok()) return table.status();
    return Status::Error(err::kLayoutMismatch, "The file holds no rule table SMART");
  }
  const Status mismatch =
      Status::Error(err::kLayoutMismatch, "Table SMART has another record layout");
  sqlite::Statement cols(db_, "SELECT name, upper(type) FROM pragma_table_info('SMART')");
  std::size_t n = 0;
  while (cols.Step()) {
    if (n >= std::size(kLayout)) return mismatch;
    if (UpperAZ(cols.Text(0)) != kLayout[n].name || cols.Text(1) != kLayout[n].type) {
      return mismatch;
    }
    ++n;
  }
  if (!cols.status().ok()) return cols.status();
  if (n != std::size(kLayout)) return mismatch;
  // The record number is the rowid; a WITHOUT ROWID table has none.
  sqlite::Statement rowid(db_, "SELECT rowid FROM SMART LIMIT 0");
  if (!rowid.prepared().ok()) return mismatch;
  return Status::Ok();
}

Status RuleFile::CheckKey() {
  sqlite::Statement key(db_,
                        "SELECT type, lower(tbl_name), sql FROM sqlite_master "
                        "WHERE lower(name) = 'sma_sk'");
  if (!key.Step()) {
    if (!key.status().ok()) return key.status();
    return Status::Error(err::kKeyInvalid, "Key SMA_SK is missing");
  }
  if (key.Text(0) != "index" || key.Text(1) != "smart" ||
      NormalizedSql(key.Text(2)) != NormalizedSql(kCreateKey)) {
    return Status::Error(err::kKeyInvalid, "Key SMA_SK does not match the rule key");
  }
  return Status::Ok();
}

Status RuleFile::CheckIntact() {
  // A damaged file reads wrongly without failing (an index entry missing
  // makes its rule unseen), so it is looked at before any use. Rule files
  // are small; the check costs little next to a run.
  sqlite::Statement check(db_, "PRAGMA integrity_check(20)");
  std::vector<std::string> problems;
  while (check.Step()) {
    // A row may hold several lines, the first naming the database.
    const std::string row = check.Text(0);
    std::size_t start = 0;
    while (start < row.size()) {
      std::size_t end = row.find('\n', start);
      if (end == std::string::npos) end = row.size();
      std::string line = row.substr(start, end - start);
      if (!line.empty() && line != "ok" && !line.starts_with("*** ")) problems.push_back(line);
      start = end + 1;
    }
  }
  if (!check.status().ok()) return check.status();
  if (problems.empty()) return Status::Ok();
  // Only the key index is wrong: rebuilding it from the records mends it.
  const bool key_only = std::all_of(problems.begin(), problems.end(), [](const std::string& p) {
    return p.find("index SMA_SK") != std::string::npos ||
           p.find("index sma_sk") != std::string::npos;
  });
  if (key_only) return Status::Error(err::kKeyInvalid, "Key SMA_SK does not match the records");
  return Status::Error(err::kIoError, "The rule file is damaged: " + problems.front());
}

Status RuleFile::Create() {
  if (is_open()) return Failed(err::kAlreadyOpen, "File already open");
  struct stat st {};
  bool replace_empty = false;
  if (::stat(host_path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Failed(err::kAccessDenied, "Not a file");
    if (st.st_size != 0) return Failed(err::kFileExists, "File exists");
    replace_empty = true;
  } else if (errno != ENOENT) {
    return Remember(Status::FromErrno(errno));
  }

  const std::string dir = SplitHostPath(host_path_).dir;
  // The program's own temporary file, which a later run removes when a kill
  // left it; SQLite's journal beside it goes with it.
  TempFile temp;
  if (Status s = TempFile::Create(dir, temp); !s.ok()) {
    if (s.code() == err::kPathNotFound) return Failed(err::kPathNotFound, "Path not found");
    return Remember(Status::Error(s.code(), s.text()));
  }
  // Other stations (other users) share the rule file: give it the mode an
  // ordinary new file gets, not mkstemp's private one.
  mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(temp.fd(), 0666 & ~mask);  // a private mode still works for this station

  {
    sqlite::Db db;
    Status s = db.Open(temp.path(), /*create=*/true, busy_ms_);
    if (s.ok()) s = db.Exec("PRAGMA journal_mode=DELETE");
    if (s.ok()) s = db.Exec("BEGIN");
    if (s.ok()) s = db.Exec(kCreateTable);
    if (s.ok()) s = db.Exec(kCreateKey);
    if (s.ok()) s = db.Exec("COMMIT");
    if (!s.ok()) return Remember(s);
  }

  if (!replace_empty) {
    // Never replacing: a file another station made meanwhile is kept.
    Status placed = temp.PlaceAs(host_path_, Placing::kNoReplace);
    if (placed.code() == err::kFileExists) placed = Status::Ok();
    return Remember(placed.ok() ? placed : Status::Error(placed.code(), placed.text()));
  }

  // Replace the empty file only while nobody has it open and it is still the
  // same empty file.
  SharedFile guard;
  Status s = SharedFile::Open(host_path_, ShareMode::FromDosCode(kExclusive), &guard);
  if (!s.ok()) return Remember(s);
  struct stat held {};
  struct stat now {};
  if (::fstat(guard.fd(), &held) != 0 || ::stat(host_path_.c_str(), &now) != 0 ||
      held.st_ino != now.st_ino || held.st_dev != now.st_dev || held.st_size != 0) {
    return Remember(Status::Ok());  // someone else made it meanwhile
  }
  Status placed = temp.PlaceAs(host_path_, Placing::kReplace);
  return Remember(placed.ok() ? placed : Status::Error(placed.code(), placed.text()));
}

void RuleFile::Close() {
  CloseAll();
  last_ = Status::Ok();
}

Status RuleFile::SetByKey() {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  cursor_ = Cursor::kStart;
  return Remember(Status::Ok());
}

Status RuleFile::SetByKeyFromRecord() {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  if (record_.priority == 0 && IsBlank(record_.word_one) && IsBlank(record_.word_two)) {
    cursor_ = Cursor::kStart;
  } else {
    cursor_ = Cursor::kFromKey;
    cursor_key_ = BufferKey();
  }
  return Remember(Status::Ok());
}

namespace {

// The SELECT for the records from a cursor on in key order, with its
// bindings; `one`: the next record only.
std::string CursorSql(const char* head, bool at_record, bool start, bool inclusive,
                      bool one = true) {
  std::string sql = head;
  if (at_record) return sql + " WHERE rowid = ?4";
  if (!start) {
    char where[512];
    std::snprintf(where, sizeof where, kFromKeyFormat, inclusive ? "<=" : "<");
    sql += where;
  }
  sql += kKeyOrderAll;
  return one ? sql + kFirstRow : sql;
}

}  // namespace

Status RuleFile::Next() {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  bool hold = std::exchange(hold_next_, false);
  bool at_record = cursor_ == Cursor::kAtRecord;
  if (at_record && cursor_record_ == 0) {
    current_ = 0;
    return Failed(err::kFileNotFound, "Record not found");
  }
  std::string sql =
      CursorSql(kColumns, at_record, cursor_ == Cursor::kStart, cursor_ == Cursor::kFromKey);
  sqlite::Statement st(db_, statements_, std::move(sql));
  BindCursor(st);
  if (!st.Step()) {
    if (!st.status().ok()) return Remember(st.status());
    current_ = 0;
    return Failed(err::kFileNotFound, at_record ? "Record not found" : "End of file");
  }
  Status s = ReadRow(st, hold);
  return Remember(s);
}

RuleFile::KeyValue RuleFile::BufferKey() const {
  KeyValue k;
  k.priority = record_.priority;
  k.word_one = TrimRight(record_.word_one);
  k.word_two = TrimRight(record_.word_two);
  return k;
}

void RuleFile::BindCursor(sqlite::Statement& st) const {
  BindKey(st, cursor_key_);
  st.Bind(4, static_cast<std::int64_t>(cursor_record_));
}

void RuleFile::BindKey(sqlite::Statement& st, const KeyValue& k) {
  if (k.stored_priority.empty()) {
    st.Bind(1, k.priority);
    st.Bind(2, k.word_one);
    st.Bind(3, k.word_two);
  } else {
    st.Bind(1, k.stored_priority);
    st.Bind(2, k.stored_one);
    st.Bind(3, k.stored_two);
  }
}

namespace {

// The record a row of kColumns holds, or why it does not fit the record.
Status RecordOfRow(const sqlite::Statement& st, RuleRecord& r) {
  const std::int64_t rowid = st.Int(0);
  const std::int64_t priority = st.Int(1);
  const char* bad = nullptr;
  if (rowid < 1 || rowid > std::numeric_limits<std::uint32_t>::max()) {
    bad = "record number";
  } else if (st.Type(1) != SQLITE_INTEGER || priority < 0 || priority > 255) {
    bad = "PRIORITY";
  } else if (!ToField(st.Text(2), RuleRecord::kWordWidth, r.word_one)) {
    bad = "WORD_ONE";
  } else if (!ToField(st.Text(3), RuleRecord::kWordWidth, r.word_two)) {
    bad = "WORD_TWO";
  } else if (!ToField(st.Text(4), RuleRecord::kPathWidth, r.dest_listing)) {
    bad = "DEST_LISTING";
  } else if (!ToField(st.Text(5), RuleRecord::kPathWidth, r.dest_directory)) {
    bad = "DEST_DIRECTORY";
  }
  if (bad != nullptr) {
    // Never cut a value silently: the operator mends it with an SQLite tool.
    return Status::Error(err::kLayoutMismatch, "Rule record " + std::to_string(rowid) +
                                                   " does not fit the record layout (" + bad + ")");
  }
  r.priority = static_cast<std::uint8_t>(priority);
  return Status::Ok();
}

}  // namespace

Status RuleFile::ReadFromKey(std::vector<RuleRead>& rows) {
  rows.clear();
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  const bool start =
      record_.priority == 0 && IsBlank(record_.word_one) && IsBlank(record_.word_two);
  return Remember(ReadOnward(start, BufferKey(), rows));
}

Status RuleFile::ReadOnward(bool start, const KeyValue& key, std::vector<RuleRead>& rows) {
  sqlite::Statement st(db_, statements_, CursorSql(kColumns, false, start, true, /*one=*/false));
  if (!start) BindKey(st, key);
  while (st.Step()) {
    RuleRead row;
    row.status = RecordOfRow(st, row.record);
    rows.push_back(std::move(row));
  }
  // A read that fails part way ends the list with its failure.
  if (!st.status().ok() && !rows.empty()) rows.push_back(RuleRead{st.status(), RuleRecord()});
  return rows.empty() ? st.status() : Status::Ok();
}

bool RuleFile::ReadStamp(ChangeStamp& stamp) const {
  unsigned char header[kHeadBytes];
  if (!head_.Read(0, header, sizeof header)) return false;
  // Bytes 18 and 19 are 1 in rollback-journal mode; in WAL mode (2) a
  // commit need not move the counter.
  if (std::string_view(reinterpret_cast<const char*>(header), 16) !=
          std::string_view("SQLite format 3\0", 16) ||
      header[18] != 1 || header[19] != 1) {
    return false;
  }
  std::copy(header + 24, header + 40, stamp.begin());
  return true;
}

Status RuleFile::ReadAll(std::shared_ptr<const RuleSet>& rules) {
  rules.reset();
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  ChangeStamp before{};
  const bool stamped = ReadStamp(before);
  if (all_rows_ != nullptr && stamped && all_rows_stamp_known_ && before == all_rows_stamp_) {
    rules = all_rows_;
    return Remember(Status::Ok());
  }
  // SQLite's data version moves with every commit of another connection;
  // this station's own writes drop the rows kept.
  std::int64_t version = 0;
  {
    sqlite::Statement v(db_, statements_, "PRAGMA data_version");
    if (!v.Step()) return Remember(v.status());
    version = v.Int(0);
  }
  // A stamp that moved while SQLite looked (a commit, or a broken one rolled
  // back) is not trusted: the next ReadAll asks SQLite again.
  auto keep_stamp = [&] {
    ChangeStamp after{};
    all_rows_stamp_ = before;
    all_rows_stamp_known_ = stamped && ReadStamp(after) && after == before;
  };
  if (all_rows_ != nullptr && version == all_rows_version_) {
    keep_stamp();
    rules = all_rows_;
    return Remember(Status::Ok());
  }
  std::vector<RuleRead> read;
  Status s = ReadOnward(/*start=*/true, KeyValue(), read);
  all_rows_.reset();
  const bool whole = std::all_of(read.begin(), read.end(), [](const RuleRead& r) {
    return r.status.ok() || r.status.code() == err::kLayoutMismatch;
  });
  auto set = std::make_shared<const RuleSet>(std::move(read));
  if (s.ok() && whole) {
    all_rows_ = set;
    all_rows_version_ = version;
    keep_stamp();
  }
  rules = std::move(set);
  return Remember(s);
}

Status RuleFile::ReadRow(sqlite::Statement& st, bool hold) {
  // Later reads go on after this record in key order, whatever its contents.
  cursor_ = Cursor::kAfterKey;
  cursor_key_ =
      KeyValue{st.Int(1), st.Text(2), st.Text(3), st.Stored(1), st.Stored(2), st.Stored(3)};
  current_ = 0;

  RuleRecord r;
  if (Status s = RecordOfRow(st, r); !s.ok()) return s;
  const auto number = static_cast<std::uint32_t>(st.Int(0));
  current_ = number;
  current_key_ = cursor_key_;

  if (hold) {
    Status h = sentinel_.Hold(number);
    if (!h.ok()) {
      if (h.code() == err::kRecordHeld) {
        return Status::Error(err::kRecordHeld, "Record is held by another station");
      }
      return h;
    }
    if (held_ != 0 && held_ != number) sentinel_.Release(held_);
    held_ = number;
  }
  record_ = std::move(r);
  return Status::Ok();
}

bool RuleFile::AtEnd() {
  if (!is_open()) {
    // Kept as last() for callers that report it; the answer is given anyway.
    (void)Failed(err::kNotOpen, "File not open");
    return true;
  }
  bool at_record = cursor_ == Cursor::kAtRecord;
  if (at_record && cursor_record_ == 0) return true;
  std::string sql = CursorSql("SELECT 1 FROM SMART", at_record, cursor_ == Cursor::kStart,
                              cursor_ == Cursor::kFromKey);
  sqlite::Statement st(db_, statements_, std::move(sql));
  BindCursor(st);
  bool more = st.Step();
  // Only recorded as last(): the answer is the bool.
  (void)Remember(more ? Status::Ok() : st.status());
  return !more;
}

std::uint32_t RuleFile::Records() {
  if (!is_open()) {
    // Kept as last() for callers that report it; the answer is given anyway.
    (void)Failed(err::kNotOpen, "File not open");
    return 0;
  }
  sqlite::Statement st(db_, statements_, "SELECT count(*) FROM SMART");
  // Only recorded as last(): the answer is the count.
  if (!st.Step()) {
    (void)Remember(st.status());
    return 0;
  }
  (void)Remember(Status::Ok());
  return static_cast<std::uint32_t>(st.Int(0));
}

Status RuleFile::Get(std::uint32_t record_number) {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  bool hold = std::exchange(hold_next_, false);
  std::string sql = std::string(kColumns) + " WHERE rowid = ?1";
  sqlite::Statement st(db_, sql.c_str());
  st.Bind(1, static_cast<std::int64_t>(record_number));
  if (record_number == 0 || !st.Step()) {
    if (!st.status().ok()) return Remember(st.status());
    current_ = 0;
    return Failed(err::kFileNotFound, "Record not found");
  }
  return Remember(ReadRow(st, hold));
}

void RuleFile::ClearCurrent() { current_ = 0; }

std::string RuleFile::Position() const {
  return current_ == 0 ? std::string() : std::to_string(current_);
}

Status RuleFile::ResetToPosition(std::string_view position) {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  std::string_view t = Trim(position);
  std::uint32_t number = 0;
  if (!t.empty()) {
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
    if (ec != std::errc() || end != t.data() + t.size() || number == 0) {
      return Failed(err::kBadName, "Not a record position: " + std::string(t));
    }
  }
  cursor_ = Cursor::kAtRecord;
  cursor_record_ = number;
  return Remember(Status::Ok());
}

std::string RuleFile::KeyPosition() const {
  if (current_ == 0) return std::string();
  return PictureN3(static_cast<unsigned>(current_key_.priority)) +
         Fit(UpperAZ(TrimRight(current_key_.word_one)), RuleRecord::kWordWidth) +
         Fit(UpperAZ(TrimRight(current_key_.word_two)), RuleRecord::kWordWidth) +
         Fit(std::to_string(current_), 10);
}

void RuleFile::Hold() { hold_next_ = true; }

void RuleFile::Release() {
  hold_next_ = false;
  if (held_ != 0) {
    sentinel_.Release(held_);
    held_ = 0;
  }
}

Status RuleFile::CheckWidths() const {
  struct Field {
    const char* name;
    const std::string& value;
    std::size_t width;
  };
  const Field fields[] = {{"WORD_ONE", record_.word_one, RuleRecord::kWordWidth},
                          {"WORD_TWO", record_.word_two, RuleRecord::kWordWidth},
                          {"DEST_LISTING", record_.dest_listing, RuleRecord::kPathWidth},
                          {"DEST_DIRECTORY", record_.dest_directory, RuleRecord::kPathWidth}};
  for (const Field& f : fields) {
    if (TrimRight(f.value).size() > f.width) {
      return Status::Error(err::kBadName, std::string(f.name) + " is longer than " +
                                              std::to_string(f.width) + " characters");
    }
  }
  return Status::Ok();
}

Status RuleFile::Add() {
  all_rows_.reset();  // this station's writes leave the data version as it was
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  if (Status s = CheckWidths(); !s.ok()) return Remember(s);
  {
    sqlite::Statement top(db_, "SELECT ifnull(max(rowid), 0) FROM SMART");
    if (!top.Step()) return Remember(top.status());
    if (top.Int(0) >= std::numeric_limits<std::uint32_t>::max()) {
      return Failed(err::kDiskFull, "No record number left");
    }
  }
  sqlite::Statement st(db_,
                       "INSERT INTO SMART (PRIORITY, WORD_ONE, WORD_TWO, DEST_LISTING, "
                       "DEST_DIRECTORY) VALUES (?1, ?2, ?3, ?4, ?5)");
  BindFields(st, record_);
  st.Step();
  if (!st.status().ok()) return Remember(st.status());
  current_ = static_cast<std::uint32_t>(sqlite3_last_insert_rowid(db_.get()));
  current_key_ = BufferKey();
  cursor_ = Cursor::kAfterKey;
  cursor_key_ = current_key_;
  return Remember(Status::Ok());
}

template <typename Write>
Status RuleFile::WriteCurrent(Write write) {
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  if (current_ == 0) return Failed(err::kEntryNotFound, "No current record");
  const std::uint32_t number = current_;
  const bool ours = held_ == number;
  if (!ours) {
    // Not held here: another station's hold still keeps the record from us.
    Status h = sentinel_.Hold(number);
    if (!h.ok()) {
      if (h.code() == err::kRecordHeld) {
        return Failed(err::kRecordHeld, "Record is held by another station");
      }
      return Remember(h);
    }
  }
  Status s = write(number);
  if (!ours || s.ok()) sentinel_.Release(number);
  if (ours && s.ok()) held_ = 0;
  return Remember(s);
}

Status RuleFile::Put() {
  all_rows_.reset();  // this station's writes leave the data version as it was
  if (Status s = CheckWidths(); !s.ok()) return Remember(s);
  return WriteCurrent([this](std::uint32_t number) {
    sqlite::Statement st(db_,
                         "UPDATE SMART SET PRIORITY = ?1, WORD_ONE = ?2, WORD_TWO = ?3, "
                         "DEST_LISTING = ?4, DEST_DIRECTORY = ?5 WHERE rowid = ?6");
    BindFields(st, record_);
    st.Bind(6, static_cast<std::int64_t>(number));
    st.Step();
    if (!st.status().ok()) return st.status();
    if (sqlite3_changes(db_.get()) == 0) {
      return Status::Error(err::kFileNotFound, "Record not found");
    }
    current_key_ = BufferKey();
    cursor_ = Cursor::kAfterKey;
    cursor_key_ = current_key_;
    return Status::Ok();
  });
}

Status RuleFile::Delete() {
  all_rows_.reset();  // this station's writes leave the data version as it was
  return WriteCurrent([this](std::uint32_t number) {
    sqlite::Statement st(db_, "DELETE FROM SMART WHERE rowid = ?1");
    st.Bind(1, static_cast<std::int64_t>(number));
    st.Step();
    if (!st.status().ok()) return st.status();
    if (sqlite3_changes(db_.get()) == 0) {
      return Status::Error(err::kFileNotFound, "Record not found");
    }
    current_ = 0;
    cursor_ = Cursor::kAfterKey;
    cursor_key_ = current_key_;
    return Status::Ok();
  });
}

bool RuleFile::IsDuplicate() {
  if (!is_open()) {
    // Kept as last() for callers that report it; the answer is given anyway.
    (void)Failed(err::kNotOpen, "File not open");
    return false;
  }
  sqlite::Statement st(db_,
                       "SELECT 1 FROM SMART WHERE PRIORITY = ?1 AND "
                       "upper(rtrim(WORD_ONE)) = upper(rtrim(?2)) AND "
                       "upper(rtrim(WORD_TWO)) = upper(rtrim(?3)) AND rowid <> ?4 LIMIT 1");
  st.Bind(1, static_cast<std::int64_t>(record_.priority));
  st.Bind(2, TrimRight(record_.word_one));
  st.Bind(3, TrimRight(record_.word_two));
  st.Bind(4, static_cast<std::int64_t>(current_));
  bool found = st.Step();
  // Only recorded as last(): the answer is the bool.
  (void)Remember(found ? Status::Ok() : st.status());
  return found;
}

Status RuleFile::RebuildKeys() {
  all_rows_.reset();  // this station's writes leave the data version as it was
  if (!is_open()) return Failed(err::kNotOpen, "File not open");
  if (!exclusive_) {
    return Failed(err::kSharing, "Rebuilding the key needs the file opened exclusively");
  }
  Status s = db_.Exec("BEGIN EXCLUSIVE");
  if (!s.ok()) return Remember(s);
  s = db_.Exec("DROP INDEX IF EXISTS SMA_SK");
  if (s.ok()) {
    s = db_.Exec(kCreateKey);
    if (s.code() == err::kDuplicateKey) {
      s = Status::Error(err::kDuplicateKey, "Two rules have the same key");
    }
  }
  if (s.ok()) s = db_.Exec("COMMIT");
  if (!s.ok()) {
    // The error that matters is s; a failed rollback is undone by SQLite
    // itself when the connection closes.
    (void)db_.Exec("ROLLBACK");
    return Remember(s);
  }
  return Remember(CheckKey());
}

}  // namespace dz
