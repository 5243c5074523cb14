#pragma once
// A small SQLite wrapper: statements with bound parameters only, and versioned migrations.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bvx {

using SqlValue = std::variant<std::nullptr_t, long long, double, std::string>;

// The disk under the data folder is full: the write was rolled back, what was stored before is intact.
// The router answers it with 507 so that the client can say so instead of "Internal server error".
struct StorageFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  // Borrows a statement prepared earlier (see Db's cache): it is reset for its next use, not finalized.
  Statement(sqlite3* db, sqlite3_stmt* prepared);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const SqlValue& value);
  bool step();  // true while a row is available
  long long integer(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  bool is_null(int col) const;
  int columns() const;
  SqlValue value(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

// Copies the write-ahead log into the database from a thread of its own, so the fsyncs of a checkpoint
// never stall the event loop (the serving connection has automatic checkpoints switched off).
class Checkpointer {
 public:
  Checkpointer(const std::string& path, int interval_ms);
  ~Checkpointer();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const std::string& sql);
  // Runs sql with the parameters; returns rows as values (small result sets only).
  std::vector<std::vector<SqlValue>> query(const std::string& sql, const std::vector<SqlValue>& params = {});
  long long run(const std::string& sql, const std::vector<SqlValue>& params = {});  // returns changes()
  long long last_insert_id() const;
  sqlite3* handle() { return db_; }

  // Nested calls join the outer transaction. A failed COMMIT (a full disk) rolls back like a failed
  // body, and leaves the connection ready for the next transaction.
  template <typename F>
  auto transaction(F&& body) -> decltype(body()) {
    if (depth_ > 0) return body();
    run("BEGIN IMMEDIATE");
    struct Depth {
      int& depth;
      explicit Depth(int& d) : depth(d) { ++depth; }
      ~Depth() { --depth; }
    };
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        {
          Depth inside(depth_);
          body();
        }
        run("COMMIT");
        ++commits_;
      } else {
        auto result = [&] {
          Depth inside(depth_);
          return body();
        }();
        run("COMMIT");
        ++commits_;
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  // Outermost transactions committed so far.
  long long commits() const { return commits_; }
  // Statements compiled so far by query() and run(): each distinct text once while it stays cached.
  long long prepared() const { return prepared_; }

  // PRAGMA user_version: the version of the single numbered schema that folders made before the domains
  // kept their own steps (0 in newer folders).
  int schema_version();
  // A domain's own schema steps, tracked under its name in schema_domains: each domain folder keeps its
  // list next to its code and only ever appends to it. `made_by_version[i]`, when given, is the version
  // of the single numbered schema that already made step i: a folder at that version records the step
  // as done without running it.
  void migrate_domain(const std::string& domain, const std::vector<const char*>& steps,
                      const std::vector<int>& made_by_version = {});

 private:
  // Ends the open transaction, if SQLite has not already ended it; never throws.
  void rollback() noexcept;
  // The compiled statement for sql, from the cache or prepared now. Compiling costs more than running
  // the small statements of a heartbeat or a request, so the recently used ones are kept.
  sqlite3_stmt* cached(const std::string& sql);

  static constexpr size_t kCachedStatements = 256;
  sqlite3* db_ = nullptr;
  int depth_ = 0;
  long long commits_ = 0;
  long long prepared_ = 0;
  // Most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, decltype(lru_)::iterator> by_text_;
};

// Row helpers
long long as_int(const SqlValue& v);
std::string as_text(const SqlValue& v);
bool is_null(const SqlValue& v);

}  // namespace bvx
