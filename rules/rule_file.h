// The smart-directory redirection rules (record SMART, key SMA:SK), kept in
// the rule file SMARTDIR: an SQLite database that several stations share.
// This module touches only the rule file it is named after and, while
// creating one, a temporary file in the same directory. Share modes and
// record holds go through one sentinel descriptor of the DOS layer, opened
// before SQLite opens the file and closed only after SQLite has closed it;
// no other descriptor of the file is opened in between, since closing one
// would drop the locks SQLite holds. No statement or transaction stays open
// between two calls. Every call returns a Status and leaves it as last().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/sqlite_db.h"
#include "services/dos/share.h"
#include "services/files/mapped_head.h"
#include "services/text/status.h"

namespace dz {

// One rule. The texts are blank-padded to their width in memory and stored
// without trailing blanks; bytes are code page 437, never transcoded.
struct RuleRecord {
  static constexpr std::size_t kWordWidth = 15;
  static constexpr std::size_t kPathWidth = 40;
  static constexpr std::size_t kRecordSize = 111;

  std::uint8_t priority = 0;                                  // SMA:PRIORITY
  std::string word_one = std::string(kWordWidth, ' ');        // SMA:WORD_ONE
  std::string word_two = std::string(kWordWidth, ' ');        // SMA:WORD_TWO
  std::string dest_listing = std::string(kPathWidth, ' ');    // SMA:DEST_LISTING
  std::string dest_directory = std::string(kPathWidth, ' ');  // SMA:DEST_DIRECTORY

  void Clear() { *this = RuleRecord(); }
  // The record as one 111-byte text: the priority byte, then each text cut or
  // padded to its width.
  std::string Image() const;
  // Whole records compared as one text, trailing blanks ignored.
  bool SameAs(const RuleRecord& other) const;
};

// One record as a read of it turned out: a record that does not fit the
// layout carries kLayoutMismatch, as Next would give it.
struct RuleRead {
  Status status;
  RuleRecord record;
};

class RuleSet;

class RuleFile {
 public:
  static constexpr int kShared = 0x42;     // read/write, deny none
  static constexpr int kExclusive = 0x12;  // read/write, deny read/write

  RuleFile() = default;
  // `host_path` is already resolved; `shown_name` is how messages name it
  // ("C:\BBS\SMARTDIR", "/srv/bbs/SMARTDIR").
  RuleFile(std::string host_path, std::string shown_name);
  ~RuleFile() { Close(); }
  RuleFile(const RuleFile&) = delete;
  RuleFile& operator=(const RuleFile&) = delete;

  // Names the file for the next Open or Create (the open file is not moved).
  void SetName(std::string host_path, std::string shown_name);
  const std::string& name() const { return shown_name_; }
  const std::string& host_path() const { return host_path_; }

  // Opens with a DOS access code (kShared or kExclusive). Fails with
  // kAlreadyOpen while open (nothing changes), kFileNotFound when the file is
  // missing or empty, kSharing when the share mode conflicts with another
  // open, kLayoutMismatch when it is not an SQLite database or its table SMART
  // has another layout, kKeyInvalid when SMA_SK is missing or different. After
  // kKeyInvalid a shared open leaves the file closed; an exclusive open keeps
  // it open, so that RebuildKeys can mend it.
  Status Open(int dos_access_code);
  // Makes an empty rule file under the name, built in a temporary file and
  // renamed into place, and leaves it closed. An existing empty file counts as
  // missing and is replaced; any other existing file is never touched
  // (kFileExists). When another station creates the file meanwhile, theirs is
  // kept and the result is Ok.
  Status Create();
  // Closes the file, releasing its share mode and holds; last() is then Ok.
  // Nothing when not open.
  void Close();
  bool is_open() const { return sentinel_.is_open(); }

  // The record buffer: reads fill it, Add and Put store it.
  RuleRecord& record() { return record_; }
  const RuleRecord& record() const { return record_; }

  // Next reads start at the first record in SMA:SK order.
  Status SetByKey();
  // Next reads start at the key value held in the record buffer (the first
  // record whose key is not before it); a buffer of blank key fields and
  // priority 0 starts at the first record.
  Status SetByKeyFromRecord();
  // Reads the next record into the buffer and makes it current. At the end
  // the read fails with kFileNotFound and no record is current.
  Status Next();
  // True when no further record follows (or the file cannot be read).
  bool AtEnd();
  // Every record that SetByKeyFromRecord and then Next until the end would
  // read, in SMA:SK order, read by one statement: a pass over all the rules
  // costs one read of the file instead of one per rule. A read failing part
  // way ends the list with its failure; one failing at once leaves the list
  // empty and is the result. The cursor, the buffer and the current record
  // stay as they were.
  Status ReadFromKey(std::vector<RuleRead>& rows);
  // Every record from the first, as ReadFromKey reads them from a cleared
  // buffer, prepared for matching; while no other station has committed a
  // change since the last ReadAll and this one has written nothing, the set
  // read then is given again without reading it: a run tries every upload
  // against every rule. On a local file system that costs no system call
  // (the file's change counter is read through a mapping of its first page);
  // elsewhere it costs SQLite's check of the same counter.
  Status ReadAll(std::shared_ptr<const RuleSet>& rules);
  // Number of records; 0 (with last() failed) when the count cannot be had.
  std::uint32_t Records();

  // Record number of the current record, 0 when none is current.
  std::uint32_t RecordNumber() const { return current_; }
  // Reads the record with the given number; later Next reads go on after it
  // in key order. kFileNotFound when there is none.
  Status Get(std::uint32_t record_number);
  // Makes no record current (the buffer is left as it is).
  void ClearCurrent();

  // The current record's position (its record number as text), empty when
  // no record is current.
  std::string Position() const;
  // Makes the record at `position` the one the next Next reads. A blank
  // position makes the next read fail with kFileNotFound.
  Status ResetToPosition(std::string_view position);
  // The current record's place within SMA:SK (its key value and record
  // number), empty when no record is current.
  std::string KeyPosition() const;

  // The next read holds the record it reads for this station, letting go of
  // any record held before. When another station holds it, that read fails
  // with kRecordHeld: the record becomes current but the buffer keeps what it
  // held (the operator's values stay on the form).
  void Hold();
  // Lets go of the held record (and of a hold asked for but not yet taken).
  void Release();

  // Stores the buffer as a new record, which becomes current.
  Status Add();
  // Rewrites the current record from the buffer.
  Status Put();
  // Removes the current record; afterwards none is current and Next goes on
  // with the record after it.
  Status Delete();
  // Add, Put and Delete fail with kDuplicateKey for a key that another record
  // has (letter case and trailing blanks ignored), kRecordHeld when another
  // station holds the record, kBadName for a text longer than its field (it is
  // never cut). A successful Put or Delete lets go of this station's hold.
  // True when the buffer's key belongs to a record other than the current one.
  bool IsDuplicate();
  // Builds SMA_SK again from the records. Needs the file opened exclusively
  // (kSharing otherwise); kDuplicateKey when two records share a key.
  Status RebuildKeys();

  const Status& last() const { return last_; }

  // How long a file another station keeps locked is waited for before a call
  // fails with kBusy (from the next Open).
  void SetBusyTimeout(int milliseconds) { busy_ms_ = milliseconds; }
  // Called over and over while a locked file is waited for; false stops the
  // wait (the call fails with kBusy). An empty function: no watcher.
  void SetWaitWatcher(std::function<bool()> watcher) { db_.SetWaitWatcher(std::move(watcher)); }

 private:
  // A place in SMA:SK order, held as the stored values of a record's key.
  struct KeyValue {
    std::int64_t priority = 0;
    std::string word_one;
    std::string word_two;
    // The values as stored, when read from a record: a PRIORITY that a tool
    // stored as a text or a real sorts after every integer, and only the
    // stored value itself lets the next read go past it.
    sqlite::Value stored_priority;
    sqlite::Value stored_one;
    sqlite::Value stored_two;
  };
  enum class Cursor { kStart, kFromKey, kAfterKey, kAtRecord };

  Status Remember(Status s);
  Status Failed(int code, std::string text);
  Status CheckLayout();
  Status CheckKey();
  Status CheckIntact();
  void BindCursor(sqlite::Statement& st) const;
  static void BindKey(sqlite::Statement& st, const KeyValue& key);
  // The key of the record buffer (no stored values).
  KeyValue BufferKey() const;
  Status CheckWidths() const;
  Status ReadRow(sqlite::Statement& st, bool hold);
  Status ReadOnward(bool start, const KeyValue& key, std::vector<RuleRead>& rows);
  // Runs a write of the current record unless another station holds it.
  template <typename Write>
  Status WriteCurrent(Write write);
  void CloseAll();

  std::string host_path_;
  std::string shown_name_;
  SharedFile sentinel_;
  sqlite::Db db_;
  sqlite::StatementCache statements_;  // the reads run for every upload
  // SQLite's header bytes 24 to 39 (the change counter, which every commit
  // in rollback-journal mode moves, and the page counts beside it).
  using ChangeStamp = std::array<unsigned char, 16>;
  bool ReadStamp(ChangeStamp& stamp) const;
  // True when SQLite has open the very file the sentinel holds.
  bool SqliteReadsTheSentinelsFile();

  // What the last ReadAll read, and SQLite's data version then; the stamp
  // is known when it was the same before and after that read.
  std::shared_ptr<const RuleSet> all_rows_;
  std::int64_t all_rows_version_ = 0;
  ChangeStamp all_rows_stamp_{};
  bool all_rows_stamp_known_ = false;
  MappedHead head_;  // the file's first page, through the sentinel
  bool exclusive_ = false;
  // Another station writing holds SQLite's lock for one statement only; this
  // covers a slow network share without hanging the operator.
  int busy_ms_ = 5000;

  RuleRecord record_;
  std::uint32_t current_ = 0;
  KeyValue current_key_;
  Cursor cursor_ = Cursor::kStart;
  KeyValue cursor_key_;
  std::uint32_t cursor_record_ = 0;

  bool hold_next_ = false;
  std::uint32_t held_ = 0;
  Status last_;
};

}  // namespace dz
