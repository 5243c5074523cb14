#pragma once
// Account statements: ordered for a range of whole days, produced a moment later (the first poll after
// the production delay builds it), then kept. A statement is HTML built from the account's own ledger
// entries and chain transfers, every value escaped. The range is [from_date, to_date) in UTC, and never
// reaches into the current day, which is not over yet.
#include <optional>
#include <string>

#include "accounts/store.h"
#include "core/db.h"

namespace bvx {

class Statements {
 public:
  Statements(Store& store, int delay_ms) : store_(store), delay_ms_(delay_ms) {}
  // {statement_exists, statement, status}; refusals are ApiErrors. `today` is "YYYY-MM-DD" (UTC).
  json order(long long user_id, const std::string& from_date, const std::string& to_date, const std::string& today,
             long long now_ms);
  // {status, statement}: "READY" with the statement, "PENDING" while it is being produced, "FAILED".
  json poll(long long user_id, const std::string& from_date, const std::string& to_date, long long now_ms);
  json list(long long user_id);
  // Produces the statements whose delay has passed (of one account, or of all); returns how many.
  int produce_due(std::optional<long long> user_id, long long now_ms);
  // The statement body for [from_date, until_date).
  std::string render(long long user_id, const std::string& from_date, const std::string& until_date);

 private:
  // Builds one ordered statement: READY with its HTML, or FAILED.
  std::string produce(long long id, long long user_id, const std::string& from_date, const std::string& until_date,
                      long long now_ms);
  Store& store_;
  int delay_ms_;
};

// "YYYY-MM-DD" naming a real calendar date.
bool valid_calendar_date(const std::string& date);

}  // namespace bvx
