/*
 * Runs SQL on one SQLite connection and copies its write-ahead log into the database from a second
 * connection on another thread. query and run borrow a compiled statement from a cache keyed by
 * SQL text, bind and step it, and return it reset. Automatic checkpoints are off on the main
 * connection, so a Checkpointer on the same path is what keeps the log in bounds. That connection
 * is opened without SQLite's mutex, so threads must not use it at the same time.
 */
#include "core/db.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bvx {
namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // Extended result codes keep the primary code in the low byte, so the mask catches every
    // variant of a full disk.
    if ((rc & 0xff) == SQLITE_FULL) throw StorageFull(std::string(what) + ": " + sqlite3_errmsg(db));
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

}  // namespace

// stop is read and written only with lock held; the worker gives the lock up while it waits or
// checkpoints.
struct Checkpointer::State {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread worker;
};

Checkpointer::Checkpointer(const std::string& path, int interval_ms) : state_(std::make_unique<State>()) {
  // path is copied into the thread because the constructor's argument may be gone before the
  // thread reads it.
  state_->worker = std::thread([this, path, interval_ms] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      // A failed open can still leave a handle to release, and closing null is a no-op. The thread
      // then ends, and the destructor can still join it.
      sqlite3_close(db);
      return;
    }
    sqlite3_busy_timeout(db, 1000);
    std::unique_lock guard(state_->lock);
    while (!state_->stop) {
      state_->wake.wait_for(guard, std::chrono::milliseconds(interval_ms));
      if (state_->stop) break;
      // Unlocked during the disk work, so the destructor can set stop meanwhile; the loop
      // condition sees it after relocking.
      guard.unlock();
      // A passive checkpoint copies what it can without waiting for readers or writers. Whatever
      // remains is left to the next round, so the result isn't needed.
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      guard.lock();
    }
    sqlite3_close(db);
  });
}

Checkpointer::~Checkpointer() {
  {
    // Setting stop under the lock keeps it from falling between the worker's test and its wait,
    // where the wake-up would be lost for a whole interval.
    std::lock_guard guard(state_->lock);
    state_->stop = true;
  }
  state_->wake.notify_all();
  state_->worker.join();
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr), db, "prepare");
}

Statement::Statement(sqlite3* db, sqlite3_stmt* prepared) : db_(db), stmt_(prepared), owned_(false) {}

Statement::~Statement() {
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // Ready for its next use: no read left open, no value of this use bound to the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

// Parameters count from 1, while the column readers below count from 0.
Statement& Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value))
    rc = sqlite3_bind_null(stmt_, index);
  else if (auto i = std::get_if<long long>(&value))
    rc = sqlite3_bind_int64(stmt_, index, *i);
  else if (auto d = std::get_if<double>(&value))
    rc = sqlite3_bind_double(stmt_, index, *d);
  else {
    const auto& s = std::get<std::string>(value);
    // SQLITE_TRANSIENT makes SQLite copy the text, so value may go away before step. The explicit
    // size keeps embedded zero bytes.
    rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  check(rc, db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  check(rc, db_, "step");
  return rc == SQLITE_ROW;
}

long long Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::text(int col) const {
  // The text call comes before the byte count because it may convert the value, which changes its
  // length. NULL reads as an empty string; is_null tells them apart.
  auto p = sqlite3_column_text(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col)) : std::string{};
}
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Statement::columns() const { return sqlite3_column_count(stmt_); }
SqlValue Statement::value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return integer(col);
    case SQLITE_FLOAT: return real(col);
    // Blobs also land here and come back as strings of their bytes.
    default: return text(col);
  }
}

Db::Db(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message is read before the close that frees it. The close is needed here, as the
    // destructor doesn't run when a constructor throws.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA wal_autocheckpoint=0");
  // SQLite leaves foreign keys unenforced by default, and the setting belongs to the connection,
  // so it is made at each open.
  exec("PRAGMA foreign_keys=ON");
}

Db::~Db() {
  // Statements go first: close_v2 would keep the connection alive while any remained.
  for (auto& [sql, stmt] : lru_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Db::cached(const std::string& sql) {
  if (auto found = by_text_.find(sql); found != by_text_.end()) {
    // splice moves the node without invalidating iterators, so the one held in by_text_ stays
    // right.
    lru_.splice(lru_.begin(), lru_, found->second);
    return found->second->second;
  }
  sqlite3_stmt* stmt = nullptr;
  // Compiling before evicting means that bad SQL throws with the cache unchanged.
  check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr), db_, "prepare");
  ++prepared_;
  if (lru_.size() >= kCachedStatements) {
    // Every statement lent out by query() and run() is back by now: none is running.
    sqlite3_finalize(lru_.back().second);
    // The key is read from the list node, so the node is popped only afterwards.
    by_text_.erase(lru_.back().first);
    lru_.pop_back();
  }
  lru_.emplace_front(sql, stmt);
  by_text_.emplace(sql, lru_.begin());
  return stmt;
}

void Db::exec(const std::string& sql) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    if ((rc & 0xff) == SQLITE_FULL) throw StorageFull("sql: " + msg);
    throw std::runtime_error("sql: " + msg);
  }
}

void Db::rollback() noexcept {
  // SQLite may have rolled back by itself, for example on a full disk; autocommit is then on again
  // and there is nothing to undo.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<std::vector<SqlValue>> Db::query(const std::string& sql, const std::vector<SqlValue>& params) {
  // All rows are copied out before the statement goes back, so callers can run the same SQL while
  // looping over the result.
  Statement st(db_, cached(sql));
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i + 1), params[i]);
  std::vector<std::vector<SqlValue>> rows;
  while (st.step()) {
    std::vector<SqlValue> row;
    row.reserve(st.columns());
    for (int c = 0; c < st.columns(); ++c) row.push_back(st.value(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

long long Db::run(const std::string& sql, const std::vector<SqlValue>& params) {
  Statement st(db_, cached(sql));
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i + 1), params[i]);
  // Stepping to the end completes statements that also return rows.
  while (st.step()) {
  }
  // Only INSERT, UPDATE and DELETE set this count; after other statements, such as BEGIN, it is
  // still the earlier one.
  return sqlite3_changes(db_);
}

long long Db::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int Db::schema_version() {
  Statement st(db_, "PRAGMA user_version");
  st.step();
  return static_cast<int>(st.integer(0));
}

// A stored version n means steps 0 to n-1 are done. With version 2 and four steps, steps[2] and
// steps[3] run, recording 3 and then 4.
void Db::migrate_domain(const std::string& domain, const std::vector<const char*>& steps,
                        const std::vector<int>& made_by_version) {
  exec("CREATE TABLE IF NOT EXISTS schema_domains (domain TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  auto rows = query("SELECT version FROM schema_domains WHERE domain = ?", {domain});
  const int total = static_cast<int>(steps.size());
  int version = rows.empty() ? 0 : static_cast<int>(as_int(rows[0][0]));
  if (version > total) throw std::runtime_error("data folder is from a newer service version (" + domain + ")");
  if (rows.empty() && !made_by_version.empty()) {
    // A folder of the single numbered schema already holds the steps that schema's version made.
    const int legacy = schema_version();
    int adopted = 0;
    // Adopts only an unbroken run from the start. With {1, 3, 0} and legacy version 3, two steps
    // count as done and the zero stops the loop, so the third runs below.
    while (adopted < total && adopted < static_cast<int>(made_by_version.size()) && made_by_version[adopted] > 0 &&
           made_by_version[adopted] <= legacy) {
      ++adopted;
    }
    if (adopted > 0) {
      run("INSERT INTO schema_domains (domain, version) VALUES (?, ?)", {domain, static_cast<long long>(adopted)});
      version = adopted;
    }
  }
  for (int v = version; v < total; ++v) {
    // The step and its version commit together, so a failed step is retried on the next call.
    // Steps must not open transactions of their own.
    transaction([&] {
      exec(steps[v]);
      run("INSERT INTO schema_domains (domain, version) VALUES (?, ?) "
          "ON CONFLICT(domain) DO UPDATE SET version = excluded.version",
          {domain, static_cast<long long>(v + 1)});
    });
  }
}

// Reals lose their fraction (2.9 gives 2) and null gives 0. Text goes through stoll, which throws
// if it doesn't start with a number or is out of range.
long long as_int(const SqlValue& v) {
  if (auto i = std::get_if<long long>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<long long>(*d);
  if (auto s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}
std::string as_text(const SqlValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<long long>(&v)) return std::to_string(*i);
  // to_string writes six decimals, so 1.5 becomes "1.500000".
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}
bool is_null(const SqlValue& v) { return std::holds_alternative<std::nullptr_t>(v); }

}  // namespace bvx
