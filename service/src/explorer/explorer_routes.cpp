// The explorer's calls: the tag choice, matches, votes (and draws) and skips.
#include <iostream>
#include <memory>

#include "core/crypto.h"
#include "core/router.h"
#include "explorer/explorer.h"

namespace bvx {
namespace {

// A track or match id: text, or a number from a client that parsed it as one.
std::optional<std::string> id_field(const json& body, const std::string& field) {
  // Absent and null both come back as nullopt, so a caller for whom they differ has to test for
  // the field itself, as the vote does for a draw.
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // The number 42 becomes "42", while a fraction such as 4.5 falls through to the text check and
  // is refused.
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  if (!it->is_string()) fail_validation(field, "Expected text");
  std::string id = it->get<std::string>();
  if (id.empty() || id.size() > 128) fail_validation(field, "Expected an identifier");
  return id;
}

// The caller's own match: a match is issued to one voter, and only that voter may vote on or skip it.
MatchRow own_match(ExplorerStore& store, const Request& req, const std::string& match_id) {
  // req.user is read without a check, so this may only be called from routes that require a
  // signed-in user.
  auto match = store.match(match_id);
  if (!match) throw ApiError(404, "Match not found");
  if (match->user_id != req.user->user_id) throw ApiError(403, "This match was issued to another user");
  return *match;
}

// Although reached by GET, each successful call stores a new match and counts as an appearance of
// both tracks, which influences later picks. The tag and the pool size are checked first, so a
// refused request records nothing.
json match_json(const ExplorerContext& app, ExplorerStore& store, const Request& req) {
  std::string tag = req.query_value("tag");
  if (tag.size() > 100) fail_validation("tag", "Tag too long");
  if (!tag.empty() && !store.tag_exists(tag)) throw ApiError(404, "Tag not found");
  auto pair = store.pick_pair(tag);
  if (pair.size() < 2) throw ApiError(404, "Not enough tracks to make a match");
  std::string id = "m-" + random_token(12);
  store.create_match(id, req.user->user_id, tag, pair[0], pair[1]);
  // Sample addresses come with the match: a voter whose balance ran out still hears both samples,
  // since voting is how such an account earns BVX again.
  long long now = unix_now();
  // Both addresses are signed from the same moment, and the expiry of the first is reported for
  // the pair.
  auto url_a = app.sample_url(pair[0].id, now);
  auto url_b = app.sample_url(pair[1].id, now);
  return json{{"match_id", id},
              {"track_a_id", pair[0].id},
              {"track_b_id", pair[1].id},
              {"track_a_title", pair[0].title},
              {"track_b_title", pair[1].title},
              {"track_a_url", url_a.url},
              {"track_b_url", url_b.url},
              {"urls_expire_at", iso_time(url_a.expires)},
              {"tag", tag.empty() ? json(nullptr) : json(tag)}};
}

}  // namespace

void add_explorer_routes(ExplorerContext explorer, Router& router) {
  // The handlers run long after this function has returned, so they share ownership of the context
  // and the store. The store in turn refers to the context's database.
  auto shared = std::make_shared<const ExplorerContext>(std::move(explorer));
  auto store = std::make_shared<ExplorerStore>(shared->db);

  router.add("GET", "/v1/tags/explorer", Access::Optional, [store](Request& req) {
    std::string search = req.query_value("search");
    if (search.size() > 100) fail_validation("search", "Search text too long");
    return Response::json_value(store->tags(search, page_of(req, 10)));
  });

  // One handler serves both paths, so they cannot drift apart.
  auto issue = [shared, store](Request& req) { return Response::json_value(match_json(*shared, *store, req)); };
  router.add("GET", "/v1/explorer/initmatch", Access::Signed, issue);
  router.add("GET", "/v1/explorer/match", Access::Signed, issue);

  router.add("POST", "/v1/explorer/vote", Access::Signed, [shared, store](Request& req) {
    const ExplorerContext& app = *shared;
    json body = req.json_body();
    auto match_id = id_field(body, "matchId");
    if (!match_id) fail_validation("matchId", "Field required");
    // A draw must be stated by an explicit null; a forgotten field would otherwise pass for one.
    if (!body.contains("winnerTrackId")) fail_validation("winnerTrackId", "Field required (null for a draw)");
    auto winner = id_field(body, "winnerTrackId");
    // A token that is absent or not text is passed on as an empty one, leaving the refusal to
    // verify_challenge.
    std::string token = body.contains("recaptchaToken") && body["recaptchaToken"].is_string()
                            ? body["recaptchaToken"].get<std::string>()
                            : std::string();

    MatchRow match = own_match(*store, req, *match_id);
    if (match.status == "voted") throw ApiError(409, "This match has already been voted on");
    if (match.status != "open") throw ApiError(409, "This match was skipped");
    if (winner && *winner != match.track_a && *winner != match.track_b) {
      fail_validation("winnerTrackId", "The winner must be one of the match's two tracks");
    }
    // Refused before the challenge token is used up, so the client may try again with it. Neither refusal
    // closes the match.
    if (unix_now_ms() - match.issued_ms < app.settings.vote_wait_ms) {
      // With a wait of 10000, a vote 4000 ms after issue ends here. A match whose issued_ms is 0
      // gets past any ordinary wait, because the difference is then the whole clock value.
      throw ApiError(409, "Both samples must be heard before voting");
    }
    long long user = req.user->user_id;
    std::string voter = "voter:" + std::to_string(user);
    // This only asks; the vote is recorded after decide succeeds, so refused attempts do not use
    // up the allowance.
    if (app.vote_limiter.blocked(voter, unix_now())) throw ApiError(429, "Too many votes. Please slow down.");
    if (!app.verify_challenge(token, "VOTE")) throw ApiError(403, "reCAPTCHA verification failed");

    Units reward = app.settings.vote_reward;
    // The status read earlier may be out of date by now, so this call settles it: a second vote on
    // the same match gets false and stops before ratings or rewards are touched.
    if (!store->decide(match.id, "voted", winner, reward)) throw ApiError(409, "This match is no longer open");
    app.vote_limiter.record(voter, unix_now());
    auto a = store->track(match.track_a);
    auto b = store->track(match.track_b);
    if (!a || !b) throw ApiError(404, "Track not found");
    double score_a = !winner ? 0.5 : (*winner == a->id ? 1.0 : 0.0);
    // Both new ratings come from the values before the match. Storing one and then computing the
    // other from it would skew the result.
    auto [elo_a, elo_b] = elo_update(a->elo, b->elo, score_a, app.settings.elo_k);
    store->set_elo(a->id, elo_a);
    store->set_elo(b->id, elo_b);
    // In a draw winner is empty, so both tracks count a vote and neither a win.
    store->count_vote(a->id, winner && *winner == a->id);
    store->count_vote(b->id, winner && *winner == b->id);
    for (const auto* t : {&*a, &*b}) {
      store->remember_for_voter(user, t->id, winner ? std::optional<bool>(*winner == t->id) : std::nullopt);
    }
    // Last: crediting pushes the new balance to the voter's sockets, so nothing may fail after it.
    app.wallet.credit(user, reward, "explorer_vote", winner);
    app.hub.publish(user, "voting_reward", {{"reward", format_units(reward)}, {"match_id", match.id}});
    // The balance is read after the credit, so it already includes the reward.
    return Response::json_value({{"reward", format_units(reward)},
                                 {"match_id", match.id},
                                 {"balance", format_units(app.ledger.balance(user).balance)}});
  });

  router.add("POST", "/v1/explorer/skip", Access::Signed, [shared, store](Request& req) {
    const ExplorerContext& app = *shared;
    json body = req.json_body();
    auto match_id = id_field(body, "matchId");
    if (!match_id) fail_validation("matchId", "Field required");
    MatchRow match = own_match(*store, req, *match_id);
    long long user = req.user->user_id;
    // The balance is read when this runs, not when it is defined. In the last return the charge is
    // evaluated first, as the argument, so the reply shows what is left after it.
    auto answer = [&](Units charged) {
      return Response::json_value({{"message", "Match skipped"},
                                   {"match_id", match.id},
                                   {"charged", format_units(charged)},
                                   {"balance", format_units(app.ledger.balance(user).balance)}});
    };
    // A second skip of the same match (a retry after a failed next-match fetch) costs nothing.
    if (match.status == "skipped") return answer(0);
    if (match.status != "open") throw ApiError(409, "This match has already been voted on");
    Units price = app.settings.skip_price;
    // Checked before the match is closed, so a voter who cannot pay keeps an open match and may
    // still vote on it. A balance equal to the price is enough.
    if (app.ledger.balance(user).balance < price) {
      throw ApiError(402, "Insufficient balance to skip this match");
    }
    // Closing comes before charging, so a second skip that slips past the status check fails here
    // instead of paying again.
    if (!store->decide(match.id, "skipped", std::nullopt, price)) throw ApiError(409, "This match is no longer open");
    return answer(app.wallet.charge(user, price, "explorer_skip", std::nullopt));
  });
}

// Only reports: neither the catalogue nor the settings are changed, and a missing track does not
// stop the seed. With quiet set, nothing is printed.
void seed_explorer(const Settings& settings, Catalogue& catalogue) {
  std::vector<std::string> missing;
  for (const auto& id : settings.demo_tracks) {
    if (!catalogue.track_exists(id)) missing.push_back(id);
  }
  if (!missing.empty() && !settings.quiet) {
    std::cout << "seed: the explorer demo names tracks the catalogue lacks:";
    for (const auto& id : missing) std::cout << " " << id;
    std::cout << " (see --demo-tracks and --seed-tracks)" << std::endl;
  }
}

}  // namespace bvx
