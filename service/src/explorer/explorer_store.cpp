/*
 * Keeps head-to-head matches between tracks, the per-track counters that steer pairing, and each
 * voter's list, all in the database. The methods fit a round like this: pick_pair chooses two
 * tracks, create_match issues them, match reads the row back and decide closes it once. After
 * that, elo_update computes new ratings for set_elo to write, while count_vote and
 * remember_for_voter record the vote. No method here opens a transaction, so a caller that needs
 * several of these writes to succeed together must group them itself.
 */
#include <cmath>

#include "core/crypto.h"
#include "explorer/explorer.h"

namespace bvx {
namespace {
// A fractional rating must not pass through as_int, so the double alternative is tried first.
double real_of(const SqlValue& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  return static_cast<double>(as_int(v));
}
}  // namespace

// is_voted_for holds 1, 0 or null, the three states of the optional flag in remember_for_voter.
// The primary key on user and track is the conflict target of that upsert and has to stay.
void migrate_explorer(Db& db) {
  db.migrate_domain("explorer_likes",
                    {
                        // 1: each voter's "Voted from Explorer" list
                        R"sql(
CREATE TABLE explorer_likes (
  user_id INTEGER NOT NULL REFERENCES users(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  is_voted_for INTEGER,
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, track_id)
);
)sql",
                    },
                    {3});
  db.migrate_domain("explorer", explorer_schema());
}

// The second step alters a table made by the first, so their order matters. Matches stored before
// it get issued_ms 0. The static list is built once, which keeps the returned reference valid
// after the call.
const std::vector<const char*>& explorer_schema() {
  static const std::vector<const char*> steps = {
      // 1: matches and per-track counts
      R"sql(
CREATE TABLE explorer_matches (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  track_a TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  track_b TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  tag TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  winner TEXT,
  amount TEXT,
  created_at TEXT NOT NULL,
  decided_at TEXT
);
CREATE INDEX explorer_matches_user ON explorer_matches(user_id);
CREATE TABLE explorer_track_stats (
  track_id TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
  appearances INTEGER NOT NULL DEFAULT 0,
  comparisons INTEGER NOT NULL DEFAULT 0,
  wins INTEGER NOT NULL DEFAULT 0
);
)sql",
      // 2: when a match was issued, to the millisecond (a vote must leave time to hear both samples)
      "ALTER TABLE explorer_matches ADD COLUMN issued_ms INTEGER NOT NULL DEFAULT 0;",
  };
  return steps;
}

// What A gains B loses, so the sum of both ratings is unchanged. Two tracks at 1500 each expect
// 0.5; with k = 32 and score_a = 1 the result is 1516 and 1484. A lead of 400 points raises the
// expectation to about 0.91, so a win by the favourite moves little.
std::pair<double, double> elo_update(double rating_a, double rating_b, double score_a, double k) {
  double expected_a = 1.0 / (1.0 + std::pow(10.0, (rating_b - rating_a) / 400.0));
  double change = k * (score_a - expected_a);
  return {rating_a + change, rating_b - change};
}

// HAVING keeps tags with at least two tracks, the fewest that can form a pair. The ESCAPE clause
// must match the backslash that like_pattern inserts.
json ExplorerStore::tags(const std::string& search, const PageRequest& page) {
  json list = json::array();
  for (const auto& r :
       db_.query("SELECT g.name, COUNT(tt.track_id) FROM tags g JOIN track_tags tt ON tt.tag = g.name "
                 "WHERE ?1 = '' OR g.name LIKE ?2 ESCAPE '\\' GROUP BY g.name HAVING COUNT(tt.track_id) >= 2 "
                 "ORDER BY g.name LIMIT ?3 OFFSET ?4",
                 {search, like_pattern(search), static_cast<long long>(page.limit + 1), page.offset()})) {
    list.push_back({{"name", as_text(r[0])}, {"track_count", as_int(r[1])}});
  }
  // With a limit of 20, a 21st row sets hasMore and is then removed.
  bool more = static_cast<int>(list.size()) > page.limit;
  if (more) list.erase(list.end() - 1);
  return json{{"tags", std::move(list)}, {"hasMore", more}};
}

// tags.name is declared NOCASE, so "Rock" also finds "rock".
bool ExplorerStore::tag_exists(const std::string& tag) {
  return !db_.query("SELECT 1 FROM tags WHERE name = ?", {tag}).empty();
}

// Tracks shown least often come first and ties are broken at random; a track without a stats row
// counts as 0. An empty tag admits the whole catalogue. Fewer than two tracks may come back, so
// the size must be checked before using both. COLLATE NOCASE is spelled out because
// track_tags.tag, unlike tags.name, compares case by default.
std::vector<MatchTrack> ExplorerStore::pick_pair(const std::string& tag) {
  std::vector<MatchTrack> pair;
  for (const auto& r :
       db_.query("SELECT t.id, t.title, t.elo FROM tracks t LEFT JOIN explorer_track_stats s ON s.track_id = t.id "
                 "WHERE ?1 = '' OR EXISTS (SELECT 1 FROM track_tags tt WHERE tt.track_id = t.id AND tt.tag = ?1 "
                 "COLLATE NOCASE) ORDER BY COALESCE(s.appearances, 0), random() LIMIT 2",
                 {tag})) {
    pair.push_back({as_text(r[0]), as_text(r[1]), real_of(r[2])});
  }
  return pair;
}

// The row gets its 'open' status from the column default, which decide depends on. An empty tag is
// stored as null.
void ExplorerStore::create_match(const std::string& match_id, long long user_id, const std::string& tag,
                                 const MatchTrack& a, const MatchTrack& b) {
  db_.run(
      "INSERT INTO explorer_matches (id, user_id, track_a, track_b, tag, created_at, issued_ms) "
      "VALUES (?,?,?,?,?,?,?)",
      {match_id, user_id, a.id, b.id, tag.empty() ? SqlValue(nullptr) : SqlValue(tag), iso_time(unix_now()),
       unix_now_ms()});
  // Appearances rise when a match is issued, not when it is decided, so abandoned matches also
  // push their tracks back in pick_pair.
  for (const auto* t : {&a, &b}) {
    db_.run(
        "INSERT INTO explorer_track_stats (track_id, appearances) VALUES (?, 1) "
        "ON CONFLICT (track_id) DO UPDATE SET appearances = appearances + 1",
        {t->id});
  }
}

std::optional<MatchRow> ExplorerStore::match(const std::string& match_id) {
  auto rows = db_.query(
      "SELECT id, user_id, track_a, track_b, status, winner, issued_ms FROM explorer_matches WHERE id = ?", {match_id});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  MatchRow m{as_text(r[0]), as_int(r[1]), as_text(r[2]), as_text(r[3]), as_text(r[4]), std::nullopt, as_int(r[6])};
  if (!is_null(r[5])) m.winner = as_text(r[5]);
  return m;
}

std::optional<MatchTrack> ExplorerStore::track(const std::string& track_id) {
  auto rows = db_.query("SELECT id, title, elo FROM tracks WHERE id = ?", {track_id});
  if (rows.empty()) return std::nullopt;
  return MatchTrack{as_text(rows[0][0]), as_text(rows[0][1]), real_of(rows[0][2])};
}

// The status test in the WHERE clause lets a match be decided once: a second call changes no row
// and returns false. Rating and counter updates should therefore follow only a true result.
bool ExplorerStore::decide(const std::string& match_id, const std::string& status,
                           const std::optional<std::string>& winner, Units amount) {
  return db_.run(
             "UPDATE explorer_matches SET status = ?, winner = ?, amount = ?, decided_at = ? "
             "WHERE id = ? AND status = 'open'",
             {status, winner ? SqlValue(*winner) : SqlValue(nullptr), format_units(amount), iso_time(unix_now()),
              match_id}) == 1;
}

void ExplorerStore::set_elo(const std::string& track_id, double elo) {
  db_.run("UPDATE tracks SET elo = ? WHERE id = ?", {elo, track_id});
}

// A loss adds 1 to comparisons and 0 to wins, because `won` is inserted as 1 or 0 and reused
// through excluded.wins.
void ExplorerStore::count_vote(const std::string& track_id, bool won) {
  db_.run(
      "INSERT INTO explorer_track_stats (track_id, comparisons, wins) VALUES (?, 1, ?) "
      "ON CONFLICT (track_id) DO UPDATE SET comparisons = comparisons + 1, wins = wins + excluded.wins",
      {track_id, static_cast<long long>(won)});
}

// A stored 1 is sticky: a later false or null leaves it at 1, while a stored 0 is replaced by
// whatever comes next. The time moves on each call, which brings the track back to the top of
// Catalogue::liked_explorer_tracks.
void ExplorerStore::remember_for_voter(long long user_id, const std::string& track_id, std::optional<bool> voted_for) {
  db_.run(
      "INSERT INTO explorer_likes (user_id, track_id, is_voted_for, created_at) VALUES (?,?,?,?) "
      "ON CONFLICT (user_id, track_id) DO UPDATE SET created_at = excluded.created_at, "
      "is_voted_for = CASE WHEN explorer_likes.is_voted_for = 1 THEN 1 ELSE excluded.is_voted_for END",
      {user_id, track_id, voted_for ? SqlValue(static_cast<long long>(*voted_for)) : SqlValue(nullptr),
       iso_time(unix_now())});
}

}  // namespace bvx
