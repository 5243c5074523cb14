// The explorer against a real service with a 12-track demo catalogue: matches, votes, skips, the demo's
// addresses and the waveforms its players draw.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "explorer/explorer.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

// The site key that token() sends unless told otherwise. A vote whose token was made for another
// key is refused with 403, so this must agree with the key the service expects for votes.
const std::string kVoteKey = "local-enterprise-key-0000000000000000000";

std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// A running service with the listener already signed in, plus short forms of the calls the tests
// repeat. Members are initialised in the order they are declared: svc must stay before port and
// listener, which both use it.
struct Explorer {
  explicit Explorer(const std::function<void(Settings&)>& adjust = {})
      : svc({.seed = true, .adjust = [adjust](Settings& s) {
               s.seed_tracks = 12;
               // A twentieth of a BVX: half the skip price that the payment test sets, so this
               // account cannot afford a skip.
               s.seed_accounts = {{"poor@brennavox.local", kUnitsPerBvx / 20}};
               s.vote_wait_ms = 0;  // these votes come right after their match
               // Runs last, so a test can override any of the values set above.
               if (adjust) adjust(s);
             }}) {}
  TestService svc;
  unsigned short port = svc.port();
  SignedIn listener = login(port, "listener@brennavox.local", svc.app().settings().listener_password);

  // Signs in with the listener's password, so it suits the seeded accounts; users made by
  // register_user go through login directly.
  SignedIn account(const std::string& email) { return login(port, email, svc.app().settings().listener_password); }
  HttpResult get(const std::string& target, const std::string& token) {
    return http(port, "GET", target, "", bearer(token));
  }
  HttpResult send(const std::string& target, const std::string& token, const json& body) {
    return post(port, target, body, bearer(token));
  }
  // The query is appended as it stands and must bring its own question mark. A status other than
  // 200 is recorded as a failure, but the test goes on with whatever body came back.
  json match(const std::string& token, const std::string& query = "") {
    auto r = get("/v1/explorer/match" + query, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body_json();
  }
  // Fetches a challenge token tied to one action and one site key. Tests pass other values to get
  // a genuine token that does not fit a vote.
  std::string token(const std::string& action = "VOTE", const std::string& key = kVoteKey) {
    auto r = post(port, "/recaptcha/token", {{"site_key", key}, {"action", action}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body_json()["token"];
  }
  // The winner is a json value and not a string so that null can be sent, which stands for a draw.
  HttpResult vote(const std::string& access, const json& match, const json& winner, const std::string& captcha) {
    return send("/v1/explorer/vote", access,
                {{"recaptchaToken", captcha}, {"matchId", match["match_id"]}, {"winnerTrackId", winner}});
  }
  // Reads the ledger on the service's own loop instead of the test's thread. The result is used
  // right after on_loop, so this relies on the work having finished when that call returns.
  Units balance(const SignedIn& who) {
    Units b = 0;
    svc.on_loop([&] { b = svc.app().ledger().balance(who.user["user_id"]).balance; });
    return b;
  }
  // Runs on the service's loop like balance(). It also serves for INSERT, UPDATE and DELETE, where
  // the returned rows are ignored.
  std::vector<std::vector<SqlValue>> sql(const std::string& query, const std::vector<SqlValue>& params = {}) {
    std::vector<std::vector<SqlValue>> rows;
    svc.on_loop([&] { rows = svc.app().db().query(query, params); });
    return rows;
  }
  // Takes the first row without a check, so the track must exist; std::get throws if the value is
  // not held as a double.
  double elo(const std::string& track) {
    return std::get<double>(sql("SELECT elo FROM tracks WHERE id = ?", {track})[0][0]);
  }
};

std::string units_text(Units u) { return format_units(u); }

}  // namespace

TEST(ExplorerMatches, FewestMatchesFirstNeverTheSameTrackTwice) {
  Explorer e;
  // Every track but two has been matched before: those two make the next match.
  e.sql(
      "INSERT INTO explorer_track_stats (track_id, appearances) SELECT id, 5 FROM tracks WHERE id NOT IN "
      "('t004', 't009')");
  auto first = e.get("/v1/explorer/initmatch", e.listener.access_token);
  ASSERT_EQ(first.status, 200) << first.body;
  json m = first.body_json();
  // Compared as sets because either track may be dealt as a or b.
  EXPECT_EQ((std::set<std::string>{m["track_a_id"], m["track_b_id"]}), (std::set<std::string>{"t004", "t009"}));
  for (const char* field : {"match_id", "track_a_title", "track_b_title", "track_a_url", "track_b_url"}) {
    EXPECT_TRUE(m[field].is_string() && !m[field].get<std::string>().empty()) << field;
  }
  // The sample addresses play without further calls.
  std::string url = m["track_a_url"];
  EXPECT_EQ(http(e.port, "GET", url.substr(url.find("/media/"))).status, 200);
  // The match is stored under the account that asked for it, which is what later lets votes and
  // skips by others be refused.
  auto owner = e.sql("SELECT user_id FROM explorer_matches WHERE id = ?", {m["match_id"].get<std::string>()});
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_EQ(as_int(owner[0][0]), e.listener.user["user_id"].get<long long>());

  // Within one tag: both tracks carry it, and the tag's tracks take turns (counts never drift apart).
  json tags = e.get("/v1/tags/explorer?search=&page=1&limit=100", e.listener.access_token).body_json()["tags"];
  ASSERT_FALSE(tags.empty());
  // Takes the tag with the most tracks. With just two tracks every match would be the same pair
  // and turn-taking could not be seen, hence the minimum of three.
  json busiest = tags[0];
  for (const auto& t : tags) {
    if (t["track_count"] > busiest["track_count"]) busiest = t;
  }
  std::string tag = busiest["name"];
  ASSERT_GE(busiest["track_count"].get<int>(), 3) << tags.dump();
  // Clears the counts planted above, so that the tag's tracks all start level at zero.
  e.sql("DELETE FROM explorer_track_stats");
  std::set<std::string> ids;
  // Each match adds two appearances, so three rounds per track give six each: 4 tracks make 12
  // matches and 24 appearances.
  for (int i = 0; i < 3 * busiest["track_count"].get<int>(); ++i) {
    json pair = e.match(e.listener.access_token, "?tag=" + url_encode(tag));
    std::string a = pair["track_a_id"], b = pair["track_b_id"];
    ASSERT_NE(a, b);
    for (const auto& id : {a, b}) {
      EXPECT_EQ(e.sql("SELECT 1 FROM track_tags WHERE track_id = ? AND tag = ?", {id, tag}).size(), 1u) << id;
      ids.insert(id);
    }
    // The outer join with COALESCE counts a track without a stats row as zero; an inner join would
    // hide the very tracks that had been passed over.
    auto spread = e.sql(
        "SELECT MAX(COALESCE(s.appearances, 0)) - MIN(COALESCE(s.appearances, 0)) FROM track_tags tt "
        "LEFT JOIN explorer_track_stats s ON s.track_id = tt.track_id WHERE tt.tag = ?",
        {tag});
    EXPECT_LE(as_int(spread[0][0]), 1) << "after match " << i;
  }
  // Each of the tag's tracks has come up at least once, so none is starved.
  EXPECT_EQ(static_cast<int>(ids.size()), busiest["track_count"].get<int>());

  // A tag without tracks is not found, while a request without a token is turned away as not
  // signed in.
  EXPECT_EQ(e.get("/v1/explorer/match?tag=NoSuchTag", e.listener.access_token).status, 404);
  EXPECT_EQ(http(e.port, "GET", "/v1/explorer/match").status, 401);
}

TEST(ExplorerMatches, TagSearchReachesEveryTag) {
  Explorer e;
  // A match needs two tracks, so a tag carried by one track is not expected in the list. Sorting
  // by name lets the walked pages be compared position by position.
  auto counted = e.sql("SELECT tag, COUNT(*) FROM track_tags GROUP BY tag HAVING COUNT(*) >= 2 ORDER BY tag");
  ASSERT_GE(counted.size(), 3u);
  // Pages of two walk the whole list once.
  std::vector<std::string> walked;
  for (int page = 1;; ++page) {
    auto r = e.get("/v1/tags/explorer?search=&page=" + std::to_string(page) + "&limit=2", e.listener.access_token);
    ASSERT_EQ(r.status, 200) << r.body;
    json j = r.body_json();
    for (const auto& t : j["tags"]) walked.push_back(t["name"]);
    if (!j["hasMore"].get<bool>()) break;
  }
  ASSERT_EQ(walked.size(), counted.size());
  for (size_t i = 0; i < counted.size(); ++i) EXPECT_EQ(walked[i], as_text(counted[i][0]));
  // The last tag is found by its name even though it lies beyond the first page.
  std::string last = as_text(counted.back()[0]);
  // Dropping the first letter makes the search match inside the name, not just at its start. The
  // request carries no token: the tag list also answers visitors who are not signed in.
  json found = http(e.port, "GET", "/v1/tags/explorer?search=" + url_encode(last.substr(1)) + "&page=1&limit=10")
                   .body_json()["tags"];
  bool hit = false;
  for (const auto& t : found) hit = hit || (t["name"] == last && t["track_count"] == as_int(counted.back()[1]));
  EXPECT_TRUE(hit) << found.dump();
  EXPECT_EQ(e.get("/v1/tags/explorer?limit=0", e.listener.access_token).status, 422);
}

TEST(ExplorerVotes, RefusalsChangeNothing) {
  Explorer e;
  register_user(e.port, "other@example.org", "other_voter");
  auto other = login(e.port, "other@example.org");
  json mine = e.match(e.listener.access_token);
  json theirs = e.match(other.access_token);
  std::string a = mine["track_a_id"];
  // A real track from outside the match, so the refusal is about the match and not about an
  // unknown id.
  std::string outsider = as_text(
      e.sql("SELECT id FROM tracks WHERE id NOT IN (?, ?) LIMIT 1", {a, mine["track_b_id"].get<std::string>()})[0][0]);
  Units before = e.balance(e.listener);

  std::string forged = e.token();
  // Swaps the last character for one that surely differs: A becomes B, and anything else becomes
  // A.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  // Each case has one fault and is otherwise valid, with its own unused token, so the status can
  // be traced to that fault. All cases for the caller's own match reuse the same one, which works
  // because a refusal leaves it open.
  struct Case {
    const char* name;
    json match;
    json winner;
    std::string captcha;
    int status;
  } cases[] = {
      {"another user's match", theirs, theirs["track_a_id"], e.token(), 403},
      {"unknown match", json{{"match_id", "m-nope"}}, a, e.token(), 404},
      {"winner outside the match", mine, outsider, e.token(), 422},
      {"no token", mine, a, "", 403},
      {"forged token", mine, a, forged, 403},
      {"token for another action", mine, a, e.token("send_support_message"), 403},
      {"token for another site key", mine, a, e.token("VOTE", "another-site-key-00000000000000000000000"), 403},
  };
  for (const auto& c : cases) {
    auto r = e.vote(e.listener.access_token, c.match, c.winner, c.captcha);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
  }
  EXPECT_EQ(e.balance(e.listener), before);
  EXPECT_EQ(
      as_text(e.sql("SELECT status FROM explorer_matches WHERE id = ?", {mine["match_id"].get<std::string>()})[0][0]),
      "open");

  // The first valid vote counts; a second one, even with a fresh token, does not.
  EXPECT_EQ(e.vote(e.listener.access_token, mine, a, e.token()).status, 200);
  // The second vote names the other track, so it would change the result if it were let through.
  // The single reward checked below shows that it was not.
  auto again = e.vote(e.listener.access_token, mine, mine["track_b_id"], e.token());
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(e.balance(e.listener), before + e.svc.app().settings().vote_reward);
  // A token proves one vote only.
  std::string once = e.token();
  json next = e.match(e.listener.access_token);
  EXPECT_EQ(e.vote(e.listener.access_token, next, nullptr, once).status, 200);
  json after = e.match(e.listener.access_token);
  // The match is new and still open, so the 403 can come only from the token already spent on the
  // vote before.
  EXPECT_EQ(e.vote(e.listener.access_token, after, nullptr, once).status, 403);
}

// A vote comes no sooner than both samples could have been heard, and an account's votes are limited per
// minute; neither refusal closes the match, pays anything or uses up the challenge token.
TEST(ExplorerVotes, TooEarlyOrTooManyVotesAreRefused) {
  // These limits are small enough to reach within the test: a wait of 400 ms, and two votes a
  // minute.
  Explorer e([](Settings& s) {
    s.vote_wait_ms = 400;
    s.vote_limit = 2;
  });
  const std::string& me = e.listener.access_token;
  Units before = e.balance(e.listener);
  // All three matches are dealt up front, so the one sleep below covers the waiting time of each.
  json first = e.match(me), second = e.match(me), third = e.match(me);
  std::string token = e.token();
  auto early = e.vote(me, first, first["track_a_id"], token);
  EXPECT_EQ(early.status, 409) << early.body;
  EXPECT_EQ(e.balance(e.listener), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  // The same token that came with the early vote is accepted now, which shows that the refusal did
  // not spend it.
  EXPECT_EQ(e.vote(me, first, first["track_a_id"], token).status, 200);
  EXPECT_EQ(e.vote(me, second, nullptr, e.token()).status, 200);
  // The third vote within the minute. Its match is old enough and its token is fresh, so the count
  // alone stops it.
  auto many = e.vote(me, third, third["track_b_id"], e.token());
  EXPECT_EQ(many.status, 429) << many.body;
  EXPECT_EQ(e.balance(e.listener), before + 2 * e.svc.app().settings().vote_reward);
  EXPECT_EQ(
      as_text(e.sql("SELECT status FROM explorer_matches WHERE id = ?", {third["match_id"].get<std::string>()})[0][0]),
      "open");
  // The limit is the account's own: another voter is not held back.
  auto poor = e.account("poor@brennavox.local");
  json theirs = e.match(poor.access_token);
  // This match was dealt after the first sleep and needs a wait of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(e.vote(poor.access_token, theirs, nullptr, e.token()).status, 200);
}

TEST(ExplorerVotes, EloRewardAndVotedList) {
  Explorer e([](Settings& s) {
    // One and a half BVX, which the replies and the ledger show as 1500000000000000000 units.
    // Multiplying before dividing keeps the integer arithmetic exact.
    s.vote_reward = kUnitsPerBvx * 3 / 2;
    s.elo_k = 32;
  });
  // A fresh account, so that its voted list holds only this test's votes.
  register_user(e.port, "voter@example.org", "fresh_voter");
  SignedIn voter = login(e.port, "voter@example.org");
  WsClient updates;
  // Connected before the vote, so that the balance change cannot be missed.
  ASSERT_TRUE(updates.connect(e.port, "/updates?token=" + voter.access_token));
  Units before = e.balance(voter);

  json m = e.match(voter.access_token);
  std::string a = m["track_a_id"], b = m["track_b_id"];
  // The ratings are set after the match was dealt; the expected results hold because the vote
  // works from the ratings at the time it is cast.
  e.sql("UPDATE tracks SET elo = 1600 WHERE id = ?", {a});
  e.sql("UPDATE tracks SET elo = 1400 WHERE id = ?", {b});
  // The lower-rated track wins: it gains 32 × (1 − 1/(1 + 10^(−200/400))) = 24.3119.
  auto r = e.vote(voter.access_token, m, b, e.token());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body_json()["reward"], "1500000000000000000");
  // What the winner gains the favourite loses: 1600 − 24.3119 = 1575.6881.
  EXPECT_NEAR(e.elo(a), 1575.6881, 1e-3);
  EXPECT_NEAR(e.elo(b), 1424.3119, 1e-3);
  EXPECT_EQ(e.balance(voter), before + kUnitsPerBvx * 3 / 2);
  auto ledger = e.sql("SELECT amount, reason FROM ledger WHERE user_id = ? ORDER BY id DESC LIMIT 1",
                      {voter.user["user_id"].get<long long>()});
  EXPECT_EQ(as_text(ledger[0][0]), "1500000000000000000");
  EXPECT_EQ(as_text(ledger[0][1]), "explorer_vote");

  // The new balance reaches the update socket (after the one sent on connecting).
  std::string pushed;
  // Passes over other events and the balance sent on connecting, which still equals the old one.
  // Five messages without a new balance leave pushed empty, and the check below fails.
  for (int i = 0; i < 5 && pushed.empty(); ++i) {
    auto msg = updates.read();
    ASSERT_TRUE(msg);
    json j = json::parse(*msg);
    if (j["event"] == "balance" && j["data"]["balance"] != units_text(before)) pushed = j["data"]["balance"];
  }
  EXPECT_EQ(pushed, units_text(before + kUnitsPerBvx * 3 / 2));

  // A draw between unequal tracks: the favourite gives up 8.3119.
  json draw = e.match(voter.access_token);
  std::string c = draw["track_a_id"], d = draw["track_b_id"];
  e.sql("UPDATE tracks SET elo = 1600 WHERE id = ?", {c});
  e.sql("UPDATE tracks SET elo = 1400 WHERE id = ?", {d});
  ASSERT_EQ(e.vote(voter.access_token, draw, nullptr, e.token()).status, 200);
  // The favourite was expected to score 0.75975 and got 0.5, so it changes by 32 × (0.5 − 0.75975)
  // = −8.3119, and the other track gains as much.
  EXPECT_NEAR(e.elo(c), 1591.6881, 1e-3);
  EXPECT_NEAR(e.elo(d), 1408.3119, 1e-3);

  // Both tracks of each vote are in the voter's list; the winner is marked.
  auto list = e.get("/v1/tracks/liked-explorer?page=1&limit=50", voter.access_token).body_json()["tracks"];
  std::map<std::string, json> marked;
  for (const auto& t : list) marked[t["id"]] = t["is_voted_for"];
  // A track once voted for stays marked; the other track of a vote and the tracks of a draw are not.
  EXPECT_EQ(marked[b], true);
  for (const auto& id : {a, c, d}) {
    ASSERT_TRUE(marked.count(id)) << id;
    // The draw may deal a track from the first match again. If that track is b, its mark stays
    // true and is checked above; if it is a, the later draw is expected to show as null.
    if (id != b) {
      EXPECT_EQ(marked[id], id == c || id == d ? json(nullptr) : json(false)) << id;
    }
  }
  EXPECT_TRUE(list[0]["id"] == c || list[0]["id"] == d) << "the latest vote comes first";
}

TEST(ExplorerSkips, PaymentRequiredBeforeChargingAndOnceOnly) {
  // A tenth of a BVX, twice what the poor account holds, so its skip must fail with 402.
  Explorer e([](Settings& s) { s.skip_price = kUnitsPerBvx / 10; });
  auto poor = e.account("poor@brennavox.local");
  json m = e.match(poor.access_token);
  auto refused = e.send("/v1/explorer/skip", poor.access_token, {{"matchId", m["match_id"]}});
  EXPECT_EQ(refused.status, 402) << refused.body;
  EXPECT_EQ(e.balance(poor), kUnitsPerBvx / 20);
  // The refused skip left the match open: it can still be voted on.
  EXPECT_EQ(e.vote(poor.access_token, m, m["track_a_id"], e.token()).status, 200);

  Units before = e.balance(e.listener);
  json s = e.match(e.listener.access_token);
  auto first = e.send("/v1/explorer/skip", e.listener.access_token, {{"matchId", s["match_id"]}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body_json()["charged"], "100000000000000000");
  // Repeating a skip succeeds but charges nothing, so a client that lost the first reply can send
  // it again without paying twice.
  auto second = e.send("/v1/explorer/skip", e.listener.access_token, {{"matchId", s["match_id"]}});
  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.body_json()["charged"], "0");
  EXPECT_EQ(e.balance(e.listener), before - kUnitsPerBvx / 10);
  // A skipped match is closed to votes, even with a fresh token.
  EXPECT_EQ(e.vote(e.listener.access_token, s, s["track_a_id"], e.token()).status, 409);
  // A voted match cannot be skipped, nor someone else's.
  EXPECT_EQ(e.send("/v1/explorer/skip", e.listener.access_token, {{"matchId", m["match_id"]}}).status, 403);
  json v = e.match(e.listener.access_token);
  ASSERT_EQ(e.vote(e.listener.access_token, v, nullptr, e.token()).status, 200);
  EXPECT_EQ(e.send("/v1/explorer/skip", e.listener.access_token, {{"matchId", v["match_id"]}}).status, 409);
  // A body without matchId is rejected as invalid input, before any match is looked up.
  EXPECT_EQ(e.send("/v1/explorer/skip", e.listener.access_token, json::object()).status, 422);
}

TEST(ExplorerVotes, AnAccountOutOfBvxHearsTheSamplesAndEarnsItsWayBack) {
  Explorer e;
  auto poor = e.account("poor@brennavox.local");
  long long id = poor.user["user_id"];
  // Empties the account through the ledger itself, on the service's loop. The refusal with 402
  // below depends on this state.
  e.svc.on_loop([&] { e.svc.app().ledger().set_balance(id, 0, true, false); });
  json m = e.match(poor.access_token);
  // Listening is refused, yet the match's own addresses play and outlive the match.
  EXPECT_EQ(e.get("/v1/webseed/generate_url/" + m["track_a_id"].get<std::string>(), poor.access_token).status, 402);
  for (const char* field : {"track_a_url", "track_b_url"}) {
    std::string url = m[field];
    EXPECT_EQ(http(e.port, "GET", url.substr(url.find("/media/"))).status, 200) << field;
  }
  // Compared as text, which gives time order as long as both values are written in the same
  // fixed-width form.
  EXPECT_GT(m["urls_expire_at"].get<std::string>(), iso_time(unix_now()));

  // The vote is accepted and rewarded, which lifts the block.
  auto r = e.vote(poor.access_token, m, m["track_b_id"], e.token());
  ASSERT_EQ(r.status, 200) << r.body;
  Units reward = e.svc.app().settings().vote_reward;
  // The account started from zero, so the new balance is exactly the reward.
  EXPECT_EQ(r.body_json()["balance"], units_text(reward));
  // Starts as true, so the check fails unless the ledger really reports the block as lifted.
  bool blocked = true;
  e.svc.on_loop([&] { blocked = e.svc.app().ledger().balance(id).blocked; });
  EXPECT_FALSE(blocked);
  // The very request that was refused with 402 before the vote.
  EXPECT_EQ(e.get("/v1/webseed/generate_url/" + m["track_a_id"].get<std::string>(), poor.access_token).status, 200);
}

TEST(ExplorerSkips, DefaultPriceIsTheOneTheScreenShows) {
  // The skip control reads "-" and the reward times 1.2: by default the service charges just that.
  Settings s;
  // 1.2 is 6/5, so both sides are multiplied out to compare whole units without rounding.
  EXPECT_EQ(s.skip_price * 5, s.vote_reward * 6);
}

TEST(ExplorerDemo, SignsOnlyTheConfiguredDemoTracks) {
  Explorer e([](Settings& s) { s.demo_tracks = {"t002", "t005"}; });
  // Sent without a bearer token: the demo address is open to visitors who are not signed in.
  auto demo = [&](const std::string& id) {
    return post(e.port, "/v1/tracks/generate-listening-url-demo", {{"track_id", id}});
  };
  auto ok = demo("t005");
  ASSERT_EQ(ok.status, 200) << ok.body;
  std::string url = ok.body_json()["url"];
  EXPECT_EQ(http(e.port, "GET", url.substr(url.find("/media/"))).status, 200);
  EXPECT_EQ(demo("t001").status, 403);
  // A track that does not exist gets the same 403 as one outside the demo list, so the reply does
  // not tell them apart.
  EXPECT_EQ(demo("t999").status, 403);
}

TEST(ExplorerDemo, DefaultDemoTracksAreSeeded) {
  Explorer e;
  // The fixture seeds 12 tracks, so each default demo id has to lie within that small catalogue.
  for (const auto& id : e.svc.app().settings().demo_tracks) {
    EXPECT_EQ(post(e.port, "/v1/tracks/generate-listening-url-demo", {{"track_id", id}}).status, 200) << id;
  }
}

TEST(ExplorerWaveforms, AListOfPercentagesEvenOverAnOldCache) {
  Explorer e;
  // A file cached in the earlier object form is replaced by the list.
  auto stale = e.svc.data_dir() / "data" / "media" / "cdn" / "waveforms" / "t003.json";
  std::filesystem::create_directories(stale.parent_path());
  // The unnamed stream closes at the end of the statement, so the old file is complete before the
  // first request.
  std::ofstream(stale) << R"({"track_id":"t003","duration":30,"bars":[0.5,1]})";
  // t001 has no planted file and shows the ordinary path; t003 has to get past the old one.
  for (const char* id : {"t001", "t003"}) {
    auto r = http(e.port, "GET", std::string("/cdn/waveforms/") + id + ".json");
    ASSERT_EQ(r.status, 200) << r.body;
    json bars = r.body_json();
    ASSERT_TRUE(bars.is_array()) << id << ": " << r.body;
    ASSERT_EQ(bars.size(), 100u);
    double top = 0;
    for (const auto& b : bars) top = std::max(top, b.get<double>());
    EXPECT_EQ(top, 100);
  }
}

TEST(ExplorerRatings, EloUpdateIsZeroSum) {
  // Equal ratings expect 0.5 each, so a win moves 32 × (1 − 0.5) = 16 points and a draw moves
  // none. In the last two cases the lower-rated track wins, seen once from each side.
  struct Case {
    double a, b, score, new_a;
  } cases[] = {{1500, 1500, 1, 1516}, {1500, 1500, 0.5, 1500}, {1600, 1400, 0, 1575.6881}, {1400, 1600, 1, 1424.3119}};
  for (const auto& c : cases) {
    auto [a, b] = elo_update(c.a, c.b, c.score, 32);
    // The expected ratings are written to four decimals and need this tolerance; the sum has no
    // rounded constant in it and can be held much tighter.
    EXPECT_NEAR(a, c.new_a, 1e-3);
    EXPECT_NEAR(a + b, c.a + c.b, 1e-9);
  }
}
