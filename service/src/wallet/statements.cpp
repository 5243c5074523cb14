/*
 * Produces account statements as HTML for a range of whole UTC days and stores them per user and
 * range. order() writes a PENDING row with a time before which it is not produced; poll(), list()
 * or produce_due() then renders it once that time has passed and leaves it READY or FAILED.
 * Rendering reads the BVX ledger, summed per day, and the wallet transfers one by one. A FAILED
 * row stays so until the same range is ordered again.
 */
#include "wallet/statements.h"

#include <map>
#include <regex>
#include <tuple>
#include <vector>

#include "core/amount.h"
#include "core/crypto.h"
#include "core/validation.h"

namespace bvx {
namespace {

// Reads columns by position, so the queries in order(), poll() and list() must all select in this
// order.
json statement_json(const std::vector<SqlValue>& r) {
  // from_date, to_date, created_at, html
  return json{
      {"from_date", as_text(r[0])}, {"to_date", as_text(r[1])}, {"timestamp", as_text(r[2])}, {"html", as_text(r[3])}};
}

// The keys are the reasons stored in the ledger. A reason without an entry is shown as stored, so
// a new one still appears in statements.
std::string describe(const std::string& reason) {
  static const std::map<std::string, std::string> names = {
      {"listening", "Listening"},
      {"listening_share", "Listening share from your tracks"},
      {"deposit", "Deposit"},
      {"withdrawal", "Withdrawal"},
      {"withdrawal_refund", "Withdrawal refund"},
  };
  auto it = names.find(reason);
  return it == names.end() ? reason : it->second;
}

// Only the plus sign is added here; zero gets none.
std::string signed_bvx(Units amount) { return (amount > 0 ? "+" : "") + format_bvx(amount); }

}  // namespace

// Insisting on four, two and two digits also makes plain string comparison agree with calendar
// order, which order() relies on.
bool valid_calendar_date(const std::string& date) {
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  if (!std::regex_match(date, m, re)) return false;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The 29th of February passes in 2000 and 2024 but not in 1900 or 2023, since a century year is
  // a leap year only when divisible by 400.
  return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

// `today` must be in the same YYYY-MM-DD form, as it is compared as text.
json Statements::order(long long user_id, const std::string& from_date, const std::string& to_date,
                       const std::string& today, long long now_ms) {
  if (!valid_calendar_date(from_date)) fail_validation("from_date", "Expected a date as YYYY-MM-DD");
  if (!valid_calendar_date(to_date)) fail_validation("to_date", "Expected a date as YYYY-MM-DD");
  // The end date is exclusive, so equal dates would cover no day at all.
  if (from_date >= to_date) throw ApiError(400, "Start date must be before end date.");
  if (from_date >= today) throw ApiError(400, "A statement covers full days before today only.");
  // Cuts the range at the start of today. From the 1st to the 31st, ordered on the 10th, gives
  // until = the 10th and covers the 1st to the 9th; ordered again on the 20th, until differs from
  // the stored value and the statement is made anew. Since from_date is before both dates, at
  // least one day is left.
  std::string until = to_date < today ? to_date : today;
  Db& db = store_.db();
  auto rows = db.query("SELECT status, until_date FROM statements WHERE user_id = ? AND from_date = ? AND to_date = ?",
                       {user_id, from_date, to_date});
  // Ordering a pending range again returns here without moving its ready_after_ms, so repeated
  // orders do not postpone it.
  if (!rows.empty() && as_text(rows[0][1]) == until && as_text(rows[0][0]) != "FAILED") {
    if (as_text(rows[0][0]) == "READY") {
      auto ready = db.query(
          "SELECT from_date, to_date, created_at, html FROM statements WHERE user_id = ? AND from_date = ? AND to_date "
          "= ?",
          {user_id, from_date, to_date});
      return json{{"statement_exists", true}, {"statement", statement_json(ready[0])}, {"status", "READY"}};
    }
    return json{{"statement_exists", false}, {"statement", nullptr}, {"status", "PENDING"}};
  }
  // New, failed, or a range that has since gained whole days: produce it (again).
  db.run(
      "INSERT INTO statements (user_id, from_date, to_date, until_date, status, html, ready_after_ms, created_at) "
      "VALUES (?,?,?,?, 'PENDING', NULL, ?, ?) ON CONFLICT(user_id, from_date, to_date) DO UPDATE SET "
      "until_date = excluded.until_date, status = 'PENDING', html = NULL, ready_after_ms = excluded.ready_after_ms, "
      "created_at = excluded.created_at",
      {user_id, from_date, to_date, until, now_ms + delay_ms_, iso_time(now_ms / 1000)});
  return json{{"statement_exists", false}, {"statement", nullptr}, {"status", "PENDING"}};
}

json Statements::poll(long long user_id, const std::string& from_date, const std::string& to_date, long long now_ms) {
  Db& db = store_.db();
  auto rows = db.query(
      "SELECT id, status, until_date, ready_after_ms FROM statements WHERE user_id = ? AND from_date = ? AND to_date = "
      "?",
      {user_id, from_date, to_date});
  if (rows.empty()) throw ApiError(404, "No statement was ordered for this range.");
  long long id = as_int(rows[0][0]);
  std::string status = as_text(rows[0][1]);
  // Rendering happens inside this call once the delay is over; before that the caller just gets
  // PENDING back.
  if (status == "PENDING" && now_ms >= as_int(rows[0][3]))
    status = produce(id, user_id, from_date, as_text(rows[0][2]), now_ms);
  json statement = nullptr;
  if (status == "READY") {
    // Read after produce(), so that html and the renewed created_at are those just stored.
    statement =
        statement_json(db.query("SELECT from_date, to_date, created_at, html FROM statements WHERE id = ?", {id})[0]);
  }
  return json{{"status", status}, {"statement", statement}};
}

// A failed rendering is turned into the status FAILED rather than thrown, so one bad statement
// does not stop the loop in produce_due(). On success created_at changes from the time of the
// order to the time of production.
std::string Statements::produce(long long id, long long user_id, const std::string& from_date,
                                const std::string& until_date, long long now_ms) {
  Db& db = store_.db();
  try {
    std::string html = render(user_id, from_date, until_date);
    db.run("UPDATE statements SET status = 'READY', html = ?, created_at = ? WHERE id = ?",
           {html, iso_time(now_ms / 1000), id});
    return "READY";
  } catch (const std::exception&) {
    db.run("UPDATE statements SET status = 'FAILED' WHERE id = ?", {id});
    return "FAILED";
  }
}

// Without a user id it covers all accounts. The result counts the rows tried, including those that
// ended as FAILED.
int Statements::produce_due(std::optional<long long> user_id, long long now_ms) {
  std::string sql =
      "SELECT id, user_id, from_date, until_date FROM statements WHERE status = 'PENDING' AND ready_after_ms <= ?";
  std::vector<SqlValue> params{now_ms};
  if (user_id) {
    sql += " AND user_id = ?";
    params.emplace_back(*user_id);
  }
  // At most 100 per call, lowest ids first. Each row tried leaves PENDING, so the next call goes
  // on with the following ones.
  auto due = store_.db().query(sql + " ORDER BY id LIMIT 100", params);
  for (const auto& r : due) produce(as_int(r[0]), as_int(r[1]), as_text(r[2]), as_text(r[3]), now_ms);
  return static_cast<int>(due.size());
}

json Statements::list(long long user_id) {
  // Nothing else may have produced the user's due statements yet, so this is done before reading
  // the READY ones.
  produce_due(user_id, unix_now_ms());
  json out = json::array();
  for (const auto& r : store_.db().query(
           "SELECT from_date, to_date, created_at, html FROM statements WHERE user_id = ? AND status = 'READY' "
           "ORDER BY created_at DESC, id DESC",
           {user_id})) {
    out.push_back(statement_json(r));
  }
  return out;
}

// Throws on an unknown account or a malformed ledger amount, which produce() records as FAILED.
std::string Statements::render(long long user_id, const std::string& from_date, const std::string& until_date) {
  Db& db = store_.db();
  auto user = store_.user_by_id(user_id);
  if (!user) throw std::runtime_error("statement for an unknown account");
  // The window includes `from` and excludes `until`, so adjoining ranges neither share an entry
  // nor miss one at midnight.
  const std::string from = from_date + "T00:00:00Z", until = until_date + "T00:00:00Z";

  // Listening is booked every second: entries are summed per day, kind and track so a statement stays
  // readable. Streamed row by row, since a long range can hold millions of entries.
  struct Line {
    std::string day, reason, track_id, title;
    long long count = 0;
    Units amount = 0;
  };
  std::vector<Line> lines;
  // Maps day, reason and track id to a position in `lines`. Positions stay valid when the vector
  // grows, and the lines keep the order in which their first entry was met.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> index;
  // Debits stay negative: entries of 5, -2 and -1 give credits 5 and debits -3, shown as 3 debited
  // and a net of +2.
  Units credits = 0, debits = 0;
  Statement st(db.handle(),
               "SELECT l.created_at, l.reason, COALESCE(l.track_id, ''), COALESCE(t.title, ''), l.amount "
               "FROM ledger l LEFT JOIN tracks t ON t.id = l.track_id "
               "WHERE l.user_id = ? AND l.created_at >= ? AND l.created_at < ? ORDER BY l.created_at, l.id");
  st.bind(1, user_id).bind(2, from).bind(3, until);
  while (st.step()) {
    auto amount = parse_units(st.text(4));
    if (!amount) throw std::runtime_error("ledger amount is not an integer");
    // The first 10 characters of the timestamp are its day. Three entries of -1 with the same day,
    // reason and track become one line with count 3 and amount -3.
    auto key = std::make_tuple(st.text(0).substr(0, 10), st.text(1), st.text(2));
    auto [it, added] = index.try_emplace(key, lines.size());
    if (added) lines.push_back(Line{std::get<0>(key), std::get<1>(key), std::get<2>(key), st.text(3)});
    Line& line = lines[it->second];
    ++line.count;
    line.amount += *amount;
    (*amount > 0 ? credits : debits) += *amount;
  }

  std::string h;
  h += "<div class=\"bvx-statement\">\n<h2>Brennavox account statement</h2>\n";
  // Names, titles and other stored text go through html_escape before they join the markup.
  h += "<p>Account: " + html_escape(user->username) + " (" + html_escape(user->email) + ")</p>\n";
  h += "<p>Period: " + html_escape(from_date) + " 00:00 UTC up to " + html_escape(until_date) +
       " 00:00 UTC (full days only)</p>\n";
  h += "<h3>BVX activity</h3>\n";
  if (lines.empty()) {
    h += "<p>No BVX activity in this period.</p>\n";
  } else {
    h += "<table>\n<thead><tr><th>Date</th><th>Description</th><th>Track</th><th>Entries</th><th>Amount (BVX)</th>"
         "</tr></thead>\n<tbody>\n";
    for (const auto& l : lines) {
      // The LEFT JOIN gives an empty title when the track has no row, and then the id alone is
      // shown. Entries without a track leave the cell empty.
      std::string track = l.title.empty() ? l.track_id : l.title + " (" + l.track_id + ")";
      h += "<tr><td>" + html_escape(l.day) + "</td><td>" + html_escape(describe(l.reason)) + "</td><td>" +
           html_escape(track) + "</td><td>" + std::to_string(l.count) + "</td><td>" +
           html_escape(signed_bvx(l.amount)) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n";
  }
  h += "<p>Total credited: " + html_escape(format_bvx(credits)) +
       " BVX. Total debited: " + html_escape(format_bvx(-debits)) +
       " BVX. Net: " + html_escape(signed_bvx(credits + debits)) + " BVX.</p>\n";

  h += "<h3>Wallet transfers</h3>\n";
  // Selected by the time the transfer was recorded, not settled. A deposit recorded just before
  // `until` and credited after it is listed here, while its ledger line falls in a later period.
  // MATIC shows up only in this table, as it has no ledger lines.
  auto transfers = db.query(
      "SELECT created_at, direction, asset, amount, counterparty, status, tx_hash FROM chain_transfers "
      "WHERE user_id = ? AND created_at >= ? AND created_at < ? ORDER BY created_at, id",
      {user_id, from, until});
  if (transfers.empty()) {
    h += "<p>No wallet transfers in this period.</p>\n";
  } else {
    h += "<table>\n<thead><tr><th>Time (UTC)</th><th>Type</th><th>Asset</th><th>Amount</th><th>Address</th>"
         "<th>Status</th><th>Transaction</th></tr></thead>\n<tbody>\n";
    for (const auto& r : transfers) {
      // An amount that does not parse is printed as stored, unlike a bad ledger amount, which
      // fails the statement.
      auto amount = parse_units(as_text(r[3]));
      std::string asset = as_text(r[2]);
      for (auto& c : asset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      h += "<tr><td>" + html_escape(as_text(r[0])) + "</td><td>" + html_escape(as_text(r[1])) + "</td><td>" +
           html_escape(asset) + "</td><td>" + html_escape(amount ? format_bvx(*amount) : as_text(r[3])) + "</td><td>" +
           html_escape(as_text(r[4])) + "</td><td>" + html_escape(as_text(r[5])) + "</td><td>" +
           html_escape(as_text(r[6])) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n";
  }
  h += "</div>\n";
  return h;
}

}  // namespace bvx
