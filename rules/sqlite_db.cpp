#include "rules/sqlite_db.h"

#include <algorithm>
#include <iterator>

namespace dz::sqlite {

Status ToStatus(sqlite3* db, int rc, std::string_view what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return Status::Ok();
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!what.empty()) text = std::string(what) + ": " + text;
  int code = err::kIoError;
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      code = err::kBusy;
      text = "The file stayed locked by another station";
      break;
    case SQLITE_CONSTRAINT:
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        code = err::kDuplicateKey;
        text = "Creates duplicate key";
      }
      break;
    case SQLITE_NOMEM:
      code = err::kNoMemory;
      break;
    case SQLITE_NOTADB:
      code = err::kLayoutMismatch;
      text = "Not a rule file (not an SQLite database)";
      break;
    case SQLITE_CORRUPT:
      text = "The rule file is damaged: " + text;
      break;
    case SQLITE_FULL:
      code = err::kDiskFull;
      break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      code = err::kAccessDenied;
      break;
    case SQLITE_CANTOPEN:
      code = err::kFileNotFound;
      break;
    default:
      break;
  }
  return Status::Error(code, std::move(text));
}

Status Db::Open(const std::string& host_path, bool create, int busy_ms) {
  Close();
  // A relative name could read as an SQLite URI ("file:..."); anchor it.
  std::string path = host_path.starts_with('/') ? host_path : "./" + host_path;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    Status s = ToStatus(db_, rc, "open");
    Close();
    return s;
  }
  sqlite3_extended_result_codes(db_, 1);
  busy_ms_ = busy_ms;
  sqlite3_busy_handler(db_, &Db::OnBusy, this);
  return Status::Ok();
}

// SQLite's own steps for a busy file (short at first: another station's
// write is mostly over in a moment), with a look at the watcher between them.
int Db::OnBusy(void* self, int tries) {
  static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static constexpr int kSteps = static_cast<int>(std::size(kDelays));
  Db& db = *static_cast<Db*>(self);
  int waited = 0;
  for (int i = 0; i < std::min(tries, kSteps); ++i) waited += kDelays[i];
  if (tries > kSteps) waited += (tries - kSteps) * kDelays[kSteps - 1];
  const int delay = std::min(kDelays[std::min(tries, kSteps - 1)], db.busy_ms_ - waited);
  if (delay <= 0) return 0;
  if (db.watcher_ && !db.watcher_()) return 0;
  sqlite3_sleep(delay);
  return 1;
}

void Db::Close() {
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

Status Db::Exec(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  sqlite3_free(msg);
  return ToStatus(db_, rc);
}

Statement::Statement(const Db& db, const char* sql) : db_(db.get()) {
  if (db_ == nullptr) {
    prepared_ = Status::Error(err::kNotOpen, "File not open");
  } else {
    prepared_ = ToStatus(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr));
  }
  status_ = prepared_;
}

Statement::Statement(const Db& db, StatementCache& cache, std::string sql)
    : db_(db.get()), sql_(std::move(sql)) {
  if (db_ == nullptr) {
    prepared_ = Status::Error(err::kNotOpen, "File not open");
  } else if ((stmt_ = cache.Take(sql_)) != nullptr) {
    prepared_ = Status::Ok();
  } else {
    prepared_ = ToStatus(db_, sqlite3_prepare_v2(db_, sql_.c_str(), -1, &stmt_, nullptr));
  }
  if (prepared_.ok()) cache_ = &cache;
  status_ = prepared_;
}

Statement::~Statement() {
  if (cache_ == nullptr || stmt_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Reset first: a statement stopped on a row still holds its read lock.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  cache_->Give(std::move(sql_), stmt_);
}

void StatementCache::Clear() {
  for (auto& [sql, stmt] : free_) sqlite3_finalize(stmt);
  free_.clear();
}

sqlite3_stmt* StatementCache::Take(const std::string& sql) {
  auto it = free_.find(sql);
  if (it == free_.end()) return nullptr;
  sqlite3_stmt* stmt = it->second;
  free_.erase(it);
  return stmt;
}

void StatementCache::Give(std::string sql, sqlite3_stmt* stmt) {
  auto [it, added] = free_.try_emplace(std::move(sql), stmt);
  if (!added) sqlite3_finalize(stmt);  // the same statement twice at once: one is kept
}

void Statement::Bind(int index, std::int64_t value) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::Bind(int index, std::string_view text) {
  if (stmt_ != nullptr) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

void Statement::Bind(int index, const Value& value) {
  if (stmt_ == nullptr) return;
  if (value.empty()) {
    sqlite3_bind_null(stmt_, index);
  } else {
    sqlite3_bind_value(stmt_, index, value.get());
  }
}

bool Statement::Step() {
  if (stmt_ == nullptr) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  status_ = ToStatus(db_, rc);
  // The row set is done: let go of the read lock at once.
  sqlite3_reset(stmt_);
  return false;
}

int Statement::Type(int col) const { return sqlite3_column_type(stmt_, col); }

std::int64_t Statement::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::Text(int col) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(n));
}

Value Statement::Stored(int col) const { return Value(sqlite3_column_value(stmt_, col)); }

}  // namespace dz::sqlite
