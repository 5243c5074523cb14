#include "core/db.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bvx {
namespace {

// Each entry moves the schema up by one version; never edit a released entry, append a new one.
const char* const kMigrations[] = {
    // 1: accounts, sessions, mail tokens, notifications
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT 'PRIVATE',
  day_of_birth TEXT,
  country_id INTEGER,
  avatar_url TEXT,
  referral_code TEXT NOT NULL UNIQUE,
  referred_by INTEGER REFERENCES users(id),
  role TEXT NOT NULL DEFAULT 'user',
  is_confirmed INTEGER NOT NULL DEFAULT 0,
  is_twofactor_active INTEGER NOT NULL DEFAULT 0,
  balance TEXT NOT NULL DEFAULT '0',
  blocked INTEGER NOT NULL DEFAULT 0,
  low_balance_notified INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  refresh_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  browser TEXT NOT NULL DEFAULT '',
  os TEXT NOT NULL DEFAULT '',
  ip_address TEXT NOT NULL DEFAULT '',
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE mail_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  purpose TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  message TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'info',
  is_read INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX notifications_user ON notifications(user_id);
)sql",
    // 2: catalogue
    R"sql(
CREATE TABLE artists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  pic_url TEXT,
  owner_id INTEGER REFERENCES users(id),
  instagram TEXT,
  tag_stats TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL
);
CREATE TABLE albums (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  pic_url TEXT,
  release_date TEXT,
  owner_id INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TABLE album_artists (
  album_id TEXT NOT NULL REFERENCES albums(id),
  artist_id TEXT NOT NULL REFERENCES artists(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (album_id, artist_id)
);
CREATE TABLE tracks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  duration_seconds INTEGER NOT NULL,
  release_date TEXT,
  album_id TEXT REFERENCES albums(id),
  elo REAL NOT NULL DEFAULT 1500,
  owner_id INTEGER REFERENCES users(id),
  audio_file TEXT NOT NULL,
  listened_ms INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE track_artists (
  track_id TEXT NOT NULL REFERENCES tracks(id),
  artist_id TEXT NOT NULL REFERENCES artists(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (track_id, artist_id)
);
CREATE TABLE tags (name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE track_tags (
  track_id TEXT NOT NULL REFERENCES tracks(id),
  tag TEXT NOT NULL REFERENCES tags(name),
  PRIMARY KEY (track_id, tag)
);
CREATE TABLE collections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  pic_url TEXT
);
CREATE TABLE collection_tracks (
  collection_id TEXT NOT NULL REFERENCES collections(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (collection_id, track_id)
);
CREATE TABLE home_categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  is_main INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL
);
CREATE TABLE category_collections (
  category_id INTEGER NOT NULL REFERENCES home_categories(id),
  collection_id TEXT NOT NULL REFERENCES collections(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (category_id, collection_id)
);
CREATE TABLE ledger (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount TEXT NOT NULL,
  reason TEXT NOT NULL,
  track_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX ledger_user ON ledger(user_id);
)sql",
    // 3: the listener's library (likes, explorer votes, playlists) and uploaded pictures
    R"sql(
CREATE TABLE track_likes (
  user_id INTEGER NOT NULL REFERENCES users(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, track_id)
);
CREATE TABLE explorer_likes (
  user_id INTEGER NOT NULL REFERENCES users(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  is_voted_for INTEGER,
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, track_id)
);
CREATE TABLE playlists (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_special INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX playlists_owner ON playlists(owner_id);
CREATE TABLE playlist_tracks (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  track_id TEXT NOT NULL REFERENCES tracks(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, track_id)
);
CREATE INDEX track_artists_artist ON track_artists(artist_id);
CREATE INDEX tracks_album ON tracks(album_id);
)sql",
};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    if ((rc & 0xff) == SQLITE_FULL) throw StorageFull(std::string(what) + ": " + sqlite3_errmsg(db));
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

}  // namespace

struct Checkpointer::State {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread worker;
};

Checkpointer::Checkpointer(const std::string& path, int interval_ms) : state_(std::make_unique<State>()) {
  state_->worker = std::thread([this, path, interval_ms] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return;
    }
    sqlite3_busy_timeout(db, 1000);
    std::unique_lock guard(state_->lock);
    while (!state_->stop) {
      state_->wake.wait_for(guard, std::chrono::milliseconds(interval_ms));
      if (state_->stop) break;
      guard.unlock();
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      guard.lock();
    }
    sqlite3_close(db);
  });
}

Checkpointer::~Checkpointer() {
  {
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

Statement& Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) rc = sqlite3_bind_null(stmt_, index);
  else if (auto i = std::get_if<long long>(&value)) rc = sqlite3_bind_int64(stmt_, index, *i);
  else if (auto d = std::get_if<double>(&value)) rc = sqlite3_bind_double(stmt_, index, *d);
  else {
    const auto& s = std::get<std::string>(value);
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
    default: return text(col);
  }
}

Db::Db(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA wal_autocheckpoint=0");
  exec("PRAGMA foreign_keys=ON");
}

Db::~Db() {
  for (auto& [sql, stmt] : lru_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Db::cached(const std::string& sql) {
  if (auto found = by_text_.find(sql); found != by_text_.end()) {
    lru_.splice(lru_.begin(), lru_, found->second);
    return found->second->second;
  }
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr), db_, "prepare");
  ++prepared_;
  if (lru_.size() >= kCachedStatements) {
    // Every statement lent out by query() and run() is back by now: none is running.
    sqlite3_finalize(lru_.back().second);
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
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::vector<std::vector<SqlValue>> Db::query(const std::string& sql, const std::vector<SqlValue>& params) {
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
  while (st.step()) {
  }
  return sqlite3_changes(db_);
}

long long Db::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int Db::schema_version() {
  Statement st(db_, "PRAGMA user_version");
  st.step();
  return static_cast<int>(st.integer(0));
}

void Db::migrate() {
  const int total = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
  int version = schema_version();
  if (version > total) throw std::runtime_error("data folder is from a newer service version");
  for (int v = version; v < total; ++v) {
    transaction([&] {
      exec(kMigrations[v]);
      exec("PRAGMA user_version = " + std::to_string(v + 1));
    });
  }
}

void Db::migrate_domain(const std::string& domain, const std::vector<const char*>& steps) {
  exec("CREATE TABLE IF NOT EXISTS schema_domains (domain TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  auto rows = query("SELECT version FROM schema_domains WHERE domain = ?", {domain});
  const int total = static_cast<int>(steps.size());
  int version = rows.empty() ? 0 : static_cast<int>(as_int(rows[0][0]));
  if (version > total) throw std::runtime_error("data folder is from a newer service version (" + domain + ")");
  for (int v = version; v < total; ++v) {
    transaction([&] {
      exec(steps[v]);
      run("INSERT INTO schema_domains (domain, version) VALUES (?, ?) "
          "ON CONFLICT(domain) DO UPDATE SET version = excluded.version",
          {domain, static_cast<long long>(v + 1)});
    });
  }
}

long long as_int(const SqlValue& v) {
  if (auto i = std::get_if<long long>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<long long>(*d);
  if (auto s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}
std::string as_text(const SqlValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}
bool is_null(const SqlValue& v) { return std::holds_alternative<std::nullptr_t>(v); }

}  // namespace bvx
