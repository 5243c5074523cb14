// The profile area's calls: preferences, countries, user name and details, picture, referral statistics,
// the administrator's reminder, and the deletion of an account (scheduled, cancellable, then carried out).
#include "accounts/routes.h"
#include "core/router.h"
#include "core/validation.h"

namespace bvx {
namespace {

constexpr int kDeletionDays = 30;

std::string today() { return iso_time(unix_now()).substr(0, 10); }

json country_json(const std::vector<SqlValue>& r) {
  return json{{"id", as_int(r[0])}, {"code", as_text(r[1])}, {"name", as_text(r[2])}};
}

// A text field of the profile: absent -> not changed; null or empty -> cleared; else trimmed text.
std::optional<std::string> profile_text(const json& body, const std::string& field, size_t max) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (it->is_null()) return std::string();
  if (!it->is_string()) fail_validation(field, "Input should be a valid string");
  std::string value = trim(it->get<std::string>());
  if (value.size() > max) fail_validation(field, "At most " + std::to_string(max) + " characters");
  return value;
}

Response profile_updated(const AccountsContext& app, const Request& req) {
  json body = req.json_body();
  long long user_id = req.user->user_id;
  Db& db = app.db;
  // Every field is checked before anything is written: a refused update changes nothing.
  auto first_name = profile_text(body, "first_name", 100);
  auto last_name = profile_text(body, "last_name", 100);
  auto gender = profile_text(body, "gender", 16);
  if (gender && !gender->empty()) {
    *gender = lower(*gender);
    if (*gender != "male" && *gender != "female" && *gender != "private") {
      fail_validation("gender", "Gender must be male, female or private.");
    }
  }
  auto day_of_birth = profile_text(body, "day_of_birth", 10);
  if (day_of_birth && !day_of_birth->empty() && !valid_birth_date(*day_of_birth, today(), 13)) {
    fail_validation("day_of_birth", "Expected a date as YYYY-MM-DD at least 13 years ago.");
  }
  bool country_given = false;
  std::optional<long long> country;  // none: cleared
  if (auto it = body.find("country_id"); it != body.end()) {
    country_given = true;
    if (!it->is_null() && !(it->is_string() && it->get<std::string>().empty())) {
      long long id = 0;
      if (it->is_number_integer())
        id = it->get<long long>();
      else if (it->is_string() && it->get<std::string>().size() <= 9 &&
               it->get<std::string>().find_first_not_of("0123456789") == std::string::npos) {
        id = std::stoll(it->get<std::string>());
      } else {
        fail_validation("country_id", "Input should be a valid integer");
      }
      if (db.query("SELECT 1 FROM countries WHERE id = ?", {id}).empty())
        fail_validation("country_id", "Unknown country");
      country = id;
    }
  }
  auto nullable_text = [](const std::string& v) { return v.empty() ? SqlValue(nullptr) : SqlValue(v); };
  if (first_name) db.run("UPDATE users SET first_name = ? WHERE id = ?", {*first_name, user_id});
  if (last_name) db.run("UPDATE users SET last_name = ? WHERE id = ?", {*last_name, user_id});
  if (gender) db.run("UPDATE users SET gender = ? WHERE id = ?", {*gender, user_id});
  if (day_of_birth) db.run("UPDATE users SET day_of_birth = ? WHERE id = ?", {nullable_text(*day_of_birth), user_id});
  if (country_given) {
    db.run("UPDATE users SET country_id = ? WHERE id = ?", {country ? SqlValue(*country) : SqlValue(nullptr), user_id});
  }
  return Response::json_value(
      {{"message", "Profile updated successfully!"}, {"user", user_json(*app.store.user_by_id(user_id))}});
}

Response username_changed(const AccountsContext& app, const Request& req) {
  json body = req.json_body();
  std::string username = trim(require_string(body, "username"));
  if (!valid_username(username)) {
    throw ApiError(400, "Username must be 3 to 30 characters: letters, digits, underscores and hyphens.");
  }
  long long user_id = req.user->user_id;
  auto holder = app.store.user_by_username(username);
  if (holder && holder->id != user_id) throw ApiError(400, "This username is already taken.");
  app.db.run("UPDATE users SET username = ? WHERE id = ?", {username, user_id});
  return Response::json_value({{"message", "Username updated"}, {"username", username}});
}

Response reminded(const AccountsContext& app, const Request& req) {
  auto admin = app.store.user_by_id(req.user->user_id);
  if (!admin || admin->role != "admin") throw ApiError(403, "Only the administrator can send reminders.");
  // Artists of accounts that have uploaded tracks, missing a picture or an Instagram handle.
  auto rows = app.db.query(
      "SELECT u.id, u.email, u.username, a.name, "
      "       (a.pic_url IS NULL OR a.pic_url = ''), (a.instagram IS NULL OR a.instagram = '') "
      "FROM artists a JOIN users u ON u.id = a.owner_id "
      "WHERE ((a.pic_url IS NULL OR a.pic_url = '') OR (a.instagram IS NULL OR a.instagram = '')) "
      "  AND EXISTS (SELECT 1 FROM tracks t WHERE t.owner_id = u.id) "
      "  AND NOT EXISTS (SELECT 1 FROM account_deletions d WHERE d.user_id = u.id AND d.done = 1) "
      "ORDER BY u.id, a.name");
  long long emailed = 0;
  for (size_t i = 0; i < rows.size();) {
    long long owner = as_int(rows[i][0]);
    std::string email = as_text(rows[i][1]), name = as_text(rows[i][2]);
    std::string list;
    for (; i < rows.size() && as_int(rows[i][0]) == owner; ++i) {
      std::string missing;
      if (as_int(rows[i][4])) missing = "a profile picture";
      if (as_int(rows[i][5])) missing += std::string(missing.empty() ? "" : " and ") + "an Instagram handle";
      list += "- " + as_text(rows[i][3]) + ": " + missing + "\r\n";
    }
    app.mailer.send(email, "Complete your Brennavox artist profile",
                    "Hello " + name +
                        ",\r\n\r\nListeners see your artists with their picture and Instagram "
                        "handle. These artists are missing some:\r\n\r\n" +
                        list + "\r\nAdd them in the creator section of Brennavox.");
    ++emailed;
  }
  return Response::json_value({{"owners_emailed", emailed}});
}

json deletion_json(const AccountsContext& app, long long user_id) {
  auto rows = app.db.query("SELECT due_at FROM account_deletions WHERE user_id = ? AND done = 0", {user_id});
  if (rows.empty()) return json{{"scheduled", false}, {"scheduled_for", nullptr}};
  return json{{"scheduled", true}, {"scheduled_for", as_text(rows[0][0]).substr(0, 10)}};
}

}  // namespace

int carry_out_deletions(const AccountsContext& app) {
  Db& db = app.db;
  return db.transaction([&] {
    auto due = db.query("SELECT user_id FROM account_deletions WHERE done = 0 AND due_at <= ?", {iso_time(unix_now())});
    for (const auto& r : due) {
      long long id = as_int(r[0]);
      auto user = app.store.user_by_id(id);
      if (user && user->avatar_url) app.remove_picture(*user->avatar_url);
      // The row stays (the ledger, tracks and statements refer to it) but nothing personal is left, and no
      // password, session or second factor can open it again.
      std::string tag = std::to_string(id);
      db.run(
          "UPDATE users SET email = ?, username = ?, password_hash = '!', first_name = '', last_name = '', "
          "gender = 'PRIVATE', day_of_birth = NULL, country_id = NULL, avatar_url = NULL WHERE id = ?",
          {"deleted-" + tag + "@deleted.invalid", "deleted_" + tag, id});
      app.store.revoke_all_sessions(id);
      app.twofactor.remove(id);
      db.run("DELETE FROM user_preferences WHERE user_id = ?", {id});
      db.run("UPDATE account_deletions SET done = 1 WHERE user_id = ?", {id});
    }
    return static_cast<int>(due.size());
  });
}

void add_profile_routes(const AccountsContext& app, Router& router) {
  router.add("GET", "/v1/profile/preferences", Access::Signed, [&app](Request& req) {
    auto rows = app.db.query("SELECT streamer_mode FROM user_preferences WHERE user_id = ?", {req.user->user_id});
    return Response::json_value({{"streamer_mode", !rows.empty() && as_int(rows[0][0]) != 0}});
  });

  router.add("PATCH", "/v1/profile/preferences", Access::Signed, [&app](Request& req) {
    json body = req.json_body();
    auto it = body.find("streamer_mode");
    if (it == body.end() || !it->is_boolean()) fail_validation("streamer_mode", "Input should be a valid boolean");
    bool on = it->get<bool>();
    app.db.run(
        "INSERT INTO user_preferences (user_id, streamer_mode) VALUES (?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET streamer_mode = excluded.streamer_mode",
        {req.user->user_id, static_cast<long long>(on)});
    return Response::json_value({{"streamer_mode", on}});
  });

  router.add("GET", "/v1/user/countries", Access::Signed, [&app](Request&) {
    json list = json::array();
    for (const auto& r : app.db.query("SELECT id, code, name FROM countries ORDER BY name")) {
      list.push_back(country_json(r));
    }
    return Response::json_value(list);
  });

  router.add("GET", "/v1/user/countries/{id}", Access::Signed, [&app](Request& req) {
    const std::string& id = req.params.at("id");
    if (id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos)
      throw ApiError(404, "Country not found");
    auto rows = app.db.query("SELECT id, code, name FROM countries WHERE id = ?", {std::stoll(id)});
    if (rows.empty()) throw ApiError(404, "Country not found");
    return Response::json_value(country_json(rows[0]));
  });

  router.add("POST", "/v1/user/username", Access::Signed, [&app](Request& req) { return username_changed(app, req); });
  router.add("PATCH", "/v1/user/profile", Access::Signed, [&app](Request& req) { return profile_updated(app, req); });

  router.add(
      "POST", "/v1/user/change-avatar", Access::Signed,
      [&app](Request& req) {
        long long user_id = req.user->user_id;
        std::string link = app.settings.public_url + app.store_picture(req, std::to_string(user_id));
        auto user = app.store.user_by_id(user_id);
        if (user->avatar_url) app.remove_picture(*user->avatar_url);
        app.db.run("UPDATE users SET avatar_url = ? WHERE id = ?", {link, user_id});
        return Response::json_value({{"message", "Profile picture updated"}, {"avatar_url", link}});
      },
      app.picture_body_limit);

  router.add("DELETE", "/v1/user/delete-avatar", Access::Signed, [&app](Request& req) {
    long long user_id = req.user->user_id;
    auto user = app.store.user_by_id(user_id);
    if (!user->avatar_url) throw ApiError(404, "There is no profile picture to delete.");
    app.remove_picture(*user->avatar_url);
    app.db.run("UPDATE users SET avatar_url = NULL WHERE id = ?", {user_id});
    return Response::json_value({{"message", "Profile picture deleted"}});
  });

  router.add("GET", "/v1/profile/affiliate-stats", Access::Signed, [&app](Request& req) {
    auto rows = app.db.query("SELECT COUNT(*), COALESCE(SUM(is_confirmed), 0) FROM users WHERE referred_by = ?",
                             {req.user->user_id});
    return Response::json_value({{"total_referrals", as_int(rows[0][0])}, {"activated_referrals", as_int(rows[0][1])}});
  });

  router.add("POST", "/v1/user/admin/remind-incomplete-artists", Access::Signed,
             [&app](Request& req) { return reminded(app, req); });

  router.add("GET", "/v1/user/deletion", Access::Signed,
             [&app](Request& req) { return Response::json_value(deletion_json(app, req.user->user_id)); });

  router.add("POST", "/v1/user/deletion", Access::Signed, [&app](Request& req) {
    long long user_id = req.user->user_id;
    long long now = unix_now();
    // Asking again keeps the first date: the 30 days run from the first request.
    app.db.run(
        "INSERT INTO account_deletions (user_id, requested_at, due_at) VALUES (?,?,?) "
        "ON CONFLICT(user_id) DO NOTHING",
        {user_id, iso_time(now), iso_time(now + kDeletionDays * 86400LL)});
    return Response::json_value(deletion_json(app, user_id));
  });

  router.add("DELETE", "/v1/user/deletion", Access::Signed, [&app](Request& req) {
    long long user_id = req.user->user_id;
    if (app.db.run("DELETE FROM account_deletions WHERE user_id = ? AND done = 0", {user_id}) == 0) {
      throw ApiError(404, "No deletion is scheduled for this account.");
    }
    return Response::json_value(deletion_json(app, user_id));
  });
}

}  // namespace bvx
