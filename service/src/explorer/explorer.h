#pragma once
// Exploring: head-to-head matches between two tracks, the votes that rate them (Elo) and reward the
// voter, and skips that cost the voter. Data access lives in ExplorerStore; the routes in explorer_routes.cpp.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/amount.h"
#include "core/db.h"
#include "core/http_types.h"
#include "core/hub.h"
#include "core/rate_limits.h"
#include "core/settings.h"
#include "listening/catalogue.h"
#include "listening/media.h"
#include "wallet/ledger.h"

namespace bvx {

class Router;

// The explorer's tables, in the order they were introduced (db.migrate_domain("explorer", ...)).
const std::vector<const char*>& explorer_schema();
// Creates or brings up to date the explorer's tables (after the catalogue's).
void migrate_explorer(Db& db);

struct MatchTrack {
  std::string id;
  std::string title;
  double elo = 0;
};

struct MatchRow {
  std::string id;
  long long user_id = 0;
  std::string track_a, track_b;
  std::string status;  // "open", "voted" or "skipped"
  std::optional<std::string> winner;
  long long issued_ms = 0;  // 0 for matches issued before this was recorded
};

// New ratings of A and B after a match; `score_a` is 1 when A won, 0 when B won, 0.5 for a draw.
std::pair<double, double> elo_update(double rating_a, double rating_b, double score_a, double k);

class ExplorerStore {
 public:
  explicit ExplorerStore(Db& db) : db_(db) {}

  // Tags that can make a match (at least two tracks), by name, with their track counts.
  json tags(const std::string& search, const PageRequest& page);
  bool tag_exists(const std::string& tag);
  // The two tracks of the pool (one tag, or every track when `tag` is empty) with the fewest matches so
  // far, ties broken at random; fewer than two when the pool is that small.
  std::vector<MatchTrack> pick_pair(const std::string& tag);
  // Records a match issued to `user_id` and counts it as an appearance of both tracks.
  void create_match(const std::string& match_id, long long user_id, const std::string& tag, const MatchTrack& a,
                    const MatchTrack& b);
  std::optional<MatchRow> match(const std::string& match_id);
  std::optional<MatchTrack> track(const std::string& track_id);
  // Closes an open match; false when it was no longer open.
  bool decide(const std::string& match_id, const std::string& status, const std::optional<std::string>& winner,
              Units amount);
  void set_elo(const std::string& track_id, double elo);
  void count_vote(const std::string& track_id, bool won);
  // The voter's "Voted from Explorer" list: `voted_for` true for the winner, false for the other track, null
  // for a draw. A track once voted for stays marked, and the latest vote puts the track first.
  void remember_for_voter(long long user_id, const std::string& track_id, std::optional<bool> voted_for);

 private:
  Db& db_;
};

// What the explorer's calls use of the rest of the service; all of it outlives the routes.
struct ExplorerContext {
  Db& db;
  const Settings& settings;
  Ledger& ledger;             // balances
  Wallet& wallet;             // rewards and skip charges
  Hub& hub;                   // the voter's update sockets
  RateLimiter& vote_limiter;  // accepted votes per account
  // Checks a challenge token minted for `action` (each proves one action once).
  std::function<bool(const std::string& token, const std::string& action)> verify_challenge;
  // A signed address of the track's audio, as of `now`.
  std::function<SignedUrl(const std::string& track_id, long long now)> sample_url;
};

void add_explorer_routes(ExplorerContext explorer, Router& router);

// Called by the demo seed, after the catalogue exists: reports configured demo tracks that it lacks.
void seed_explorer(const Settings& settings, Catalogue& catalogue);

}  // namespace bvx
