// Thin RAII wrappers over the SQLite C API for the rule file: one connection
// and short-lived statements. A statement is used only by the call that made
// it (or took it from the cache) and is reset when done, so no read or write
// transaction outlasts a service call. Texts are bound
// and read as raw bytes (code page 437 is never transcoded).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "services/text/status.h"

namespace dz::sqlite {

// The DOS-style status for an SQLite result code; `what` names the step.
Status ToStatus(sqlite3* db, int rc, std::string_view what = {});

class Db {
 public:
  Db() = default;
  ~Db() { Close(); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens an existing database for reading and writing (`create`: makes a
  // new one). A locked database is waited for `busy_ms` before kBusy.
  Status Open(const std::string& host_path, bool create, int busy_ms);
  // Called again and again while a locked database is waited for (kept
  // across Close and Open); returning false stops the wait at once (kBusy).
  void SetWaitWatcher(std::function<bool()> watcher) { watcher_ = std::move(watcher); }
  void Close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // Runs statements that return no rows.
  Status Exec(const char* sql);

 private:
  static int OnBusy(void* self, int tries);

  sqlite3* db_ = nullptr;
  int busy_ms_ = 0;
  std::function<bool()> watcher_;
};

// A copy of one stored value with its own type (an INTEGER column may hold a
// text or a real written by an SQLite tool), so that it can be bound again
// exactly as it was read. Empty binds NULL.
class Value {
 public:
  Value() = default;
  explicit Value(const sqlite3_value* v)
      : v_(v != nullptr ? sqlite3_value_dup(v) : nullptr, sqlite3_value_free) {}
  const sqlite3_value* get() const { return v_.get(); }
  bool empty() const { return v_ == nullptr; }

 private:
  std::shared_ptr<sqlite3_value> v_;
};

// Statements kept prepared for as long as the connection is open, so that
// one run for every upload is parsed once. A statement is in the cache only
// while unused, and reset: it holds no lock there.
class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Finalizes every statement; before the connection closes.
  void Clear();
  // The statement for `sql`, out of the cache (null when there is none).
  sqlite3_stmt* Take(const std::string& sql);
  void Give(std::string sql, sqlite3_stmt* stmt);

 private:
  std::map<std::string, sqlite3_stmt*, std::less<>> free_;
};

class Statement {
 public:
  Statement(const Db& db, const char* sql);
  // Taken from `cache` when it holds one for `sql`, and given back to it
  // (reset, its bindings cleared) when done.
  Statement(const Db& db, StatementCache& cache, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The outcome of preparing; nothing else works when it failed.
  const Status& prepared() const { return prepared_; }

  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view text);
  void Bind(int index, const Value& value);

  // True for a row; false at the end or on error (see status()).
  bool Step();
  const Status& status() const { return status_; }

  int Type(int col) const;
  std::int64_t Int(int col) const;
  std::string Text(int col) const;
  Value Stored(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_ = nullptr;
  std::string sql_;  // when cached
  Status prepared_;
  Status status_;
};

}  // namespace dz::sqlite
