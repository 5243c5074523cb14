/*
 * Handles accounts by password: registration, sign-in, session refresh and revocation, e-mail
 * confirmation, password reset and referral codes. Slow password hashing is split off through
 * Response::later, whose first function hashes or verifies on a worker and whose second one
 * touches the store and builds the answer; the two share results through shared pointers. Because
 * time passes between them, the second step looks up again what the first checks relied on.
 * Refresh and mail tokens reach the store only as hashes, while the raw values travel in cookies
 * and links.
 */
#include <ctime>

#include "accounts/routes.h"
#include "core/router.h"
#include "core/validation.h"

namespace bvx {

namespace {

// The first ten characters of an ISO timestamp are its YYYY-MM-DD part, the form the birth date
// check is given.
std::string today() { return iso_time(unix_now()).substr(0, 10); }

// Cookie-carrying calls accept no foreign page: a page of another origin could otherwise make the
// browser send the refresh cookie for it.
void require_trusted_origin(const AccountsContext& app, const Request& req) {
  // A request without an Origin header passes, as clients other than browsers commonly send none;
  // a header that is present must be on the allowed list.
  std::string origin = req.header("Origin");
  if (!origin.empty() && !app.settings.origin_allowed(origin)) throw ApiError(403, "Origin not allowed");
}

// Sign-in and check-session both build their user object here, so the client gets the same shape
// from either.
json user_with_sessions(const AccountsContext& app, const UserRow& user, long long current_session) {
  json j = user_json(user);
  j["sessions"] = app.store.sessions_json(user.id, current_session, unix_now());
  return j;
}

void send_mail_link(const AccountsContext& app, const UserRow& user, const std::string& purpose,
                    const std::string& link_base, int ttl, const std::string& subject, const std::string& text) {
  // Only the hash is stored, so the stored row alone cannot rebuild the link. The row is written
  // before the mail goes out, so the link already works when it arrives. The purpose stored with
  // it must equal the one given when the token is looked up: "confirm" or "reset".
  std::string token = random_token(32);
  app.store.create_mail_token(token_hash(token), user.id, purpose, unix_now() + ttl);
  std::string link = link_base + url_encode(token);
  app.mailer.send(user.email, subject, "Hello " + user.username + ",\r\n\r\n" + text + "\r\n\r\n" + link);
}

// Mails sent on request count against their address and the asking client, so nobody can flood an
// inbox (or the outbox) by asking again and again.
void count_requested_mail(const AccountsContext& app, const Request& req, const std::string& email) {
  long long now = unix_now();
  std::string address = "mail:" + email, client = "client:" + req.remote_ip;
  // Both limits are tested before either is recorded, so a refused request uses up no allowance in
  // the other limiter.
  if (app.mail_limiter.blocked(address, now) || app.mail_client_limiter.blocked(client, now)) {
    throw ApiError(429, "Too many e-mails requested. Please try again later.");
  }
  app.mail_limiter.record(address, now);
  app.mail_client_limiter.record(client, now);
}

// Used after registration and when a signed-in user asks again. The lifetime is in seconds: 24 *
// 3600 = 86400, one day.
void send_confirmation(const AccountsContext& app, const UserRow& user) {
  // The link goes to the service, which confirms and then shows the client's "/verify" screen.
  send_mail_link(app, user, "confirm", app.settings.public_url + "/v1/auth/confirm?token=", 24 * 3600,
                 "Confirm your Brennavox e-mail address", "Open this link to confirm your e-mail address:");
}

// Validates the body, turns away taken names and unknown referral codes, then hashes on a worker
// and creates the account in the finishing step. E-mail is trimmed and lowercased so that
// spellings differing only in case meet the same account; the password is kept exactly as typed.
Response registered(const AccountsContext& app, const Request& req) {
  json body = req.json_body();
  std::string email = lower(trim(require_string(body, "email")));
  std::string password = require_string(body, "password");
  std::string username = trim(require_string(body, "username"));
  std::string first_name = trim(optional_string(body, "first_name").value_or(""));
  std::string last_name = trim(optional_string(body, "last_name").value_or(""));
  std::string gender = optional_string(body, "gender").value_or("PRIVATE");
  auto day_of_birth = optional_string(body, "day_of_birth");
  std::string referral = trim(optional_string(body, "referral_code").value_or(""));

  // Field errors are gathered and thrown together, so one 422 answer names each field that failed
  // these checks.
  json errors = json::array();
  if (!valid_email(email)) errors.push_back(validation_item("email", "Invalid email format."));
  if (!valid_username(username)) {
    errors.push_back(
        validation_item("username", "Username must be 3 to 30 characters: letters, digits, underscores and hyphens."));
  }
  if (!strong_password(password)) {
    errors.push_back(validation_item("password",
                                     "Password must be at least 12 characters long and include uppercase, "
                                     "lowercase, numbers, and special characters."));
  }
  // size() counts bytes, not letters: a name of 60 two-byte characters is 120 bytes long and is
  // refused.
  if (first_name.empty() || first_name.size() > 100)
    errors.push_back(validation_item("first_name", "Field cannot be empty."));
  if (last_name.empty() || last_name.size() > 100)
    errors.push_back(validation_item("last_name", "Field cannot be empty."));
  if (gender != "MALE" && gender != "FEMALE" && gender != "PRIVATE") {
    errors.push_back(validation_item("gender", "Gender must be MALE, FEMALE or PRIVATE."));
  }
  // A missing birth date gives the same error as one that is too recent, which makes the field
  // required although it is read as optional.
  if (!day_of_birth || !valid_birth_date(*day_of_birth, today(), 13)) {
    errors.push_back(validation_item("day_of_birth", "You must be at least 13 years old."));
  }
  if (!errors.empty()) throw ApiError(422, errors);

  // Counted once the request is a valid one: a typo costs no allowance.
  long long now = unix_now();
  std::string client = "client:" + req.remote_ip;
  if (app.registration_limiter.blocked(client, now)) {
    throw ApiError(429, "Too many registrations from this address. Please try again later.");
  }
  Store& store = app.store;
  // Looking for duplicates before hashing spares the worker the cost for a request that cannot
  // succeed.
  if (store.user_by_email(email)) throw ApiError(400, "An account with this email already exists.");
  if (store.user_by_username(username)) throw ApiError(400, "This username is already taken.");
  std::optional<UserRow> referrer;
  if (!referral.empty()) {
    referrer = store.user_by_referral_code(referral);
    if (!referrer) throw ApiError(400, "Invalid referral code.");
  }
  // Recorded only after the lookups above, so a taken name or a wrong referral code costs no
  // allowance. From here on the attempt counts, even if the finishing step refuses it.
  app.registration_limiter.record(client, now);
  // The hash is made on a worker (a tenth of a second of CPU and memory each), so registrations in
  // numbers do not hold up everyone else; the checks above are made again once it is ready.
  auto hash = std::make_shared<std::string>();
  // The password hash stays empty until the worker's result is copied in. Holding the row by
  // pointer lets the finishing lambda change it, since a lambda's own copies are const.
  auto nu = std::make_shared<NewUser>(NewUser{email, username, "", first_name, last_name, gender, day_of_birth});
  std::optional<long long> referrer_id;
  if (referrer) referrer_id = referrer->id;
  // The worker gets its own copy of the password and writes through the shared pointer; it does
  // not touch the store.
  return Response::later([hash, password] { *hash = hash_password(password); },
                         [&app, hash, nu, referrer_id] {
                           Store& store = app.store;
                           if (store.user_by_email(nu->email)) {
                             throw ApiError(400, "An account with this email already exists.");
                           }
                           if (store.user_by_username(nu->username))
                             throw ApiError(400, "This username is already taken.");
                           nu->password_hash = *hash;
                           nu->balance = app.settings.starting_balance;
                           long long id = store.create_user(*nu);
                           // The referrer may have gone while the hash was being made; the account
                           // is then created without a referral instead of failing.
                           if (referrer_id && store.user_by_id(*referrer_id)) {
                             store.set_referred_by(id, *referrer_id);
                             app.notify(*referrer_id, nu->username + " joined Brennavox with your referral code.",
                                        "referral");
                           }
                           welcome(app, id);
                           send_confirmation(app, *store.user_by_id(id));
                           return Response::json_value(
                               {{"message", "Account created. Check your email to confirm it."}, {"user_id", id}}, 201);
                         });
}

// Checks the limits, verifies the password on a worker, then opens a session in the finishing
// step. The access token goes back in the body and the refresh token in a cookie.
Response logged_in(const AccountsContext& app, const Request& req) {
  require_trusted_origin(app, req);
  json body = req.json_body();
  std::string email = lower(trim(require_string(body, "email")));
  std::string password = require_string(body, "password");
  long long now = unix_now();
  // Failures count twice: per account, which slows guessing at one account from many addresses,
  // and per address, which slows one client trying many accounts.
  std::string account_key = "account:" + email, address_key = "address:" + req.remote_ip;
  auto& limiter = app.login_limiter;
  auto& address_limiter = app.address_limiter;
  if (limiter.blocked(account_key, now) || address_limiter.blocked(address_key, now)) {
    throw ApiError(429, "Too many sign-in attempts. Please try again later.");
  }
  auto user = app.store.user_by_email(email);
  // Checking the password takes as long as hashing it: on a worker. An unknown address is checked against
  // a hash of its own, so the answer takes as long either way.
  static const std::string kNoAccount = hash_password(random_token(32));
  auto good = std::make_shared<bool>(false);
  const std::string stored = user ? user->password_hash : kNoAccount;
  // Kept beside the verification result so that a match against the placeholder hash could never
  // count as a sign-in.
  const bool known = user.has_value();
  const long long user_id = user ? user->id : 0;
  Request request = req;  // the finish needs the caller's headers
  return Response::later(
      [good, stored, password, known] { *good = verify_password(stored, password) && known; },
      [&app, good, user_id, account_key, address_key, now, request] {
        auto& limiter = app.login_limiter;
        // The row is read again by id, so the session and the answer use its present state. An
        // account that has gone in the meantime gets the same 401 as a wrong password.
        auto user = *good ? app.store.user_by_id(user_id) : std::nullopt;
        if (!user) {
          limiter.record(account_key, now);
          app.address_limiter.record(address_key, now);
          throw ApiError(401, "Incorrect email or password.");
        }
        // Success clears the account's count but leaves the address's count standing; otherwise
        // signing in to one's own account would wipe out failures made against others.
        limiter.reset(account_key);
        auto issued = issue_session(app, user->id, request);
        // The access token is sent as an array with one element, as in the refresh answer; clients
        // read it in that form.
        Response r = Response::json_value(
            {{"signin_data", {{"access_token", json::array({issued.access_token})}, {"token_type", "bearer"}}},
             {"user", user_with_sessions(app, *user, issued.session_id)}});
        r.set_header("Set-Cookie", refresh_cookie(app.settings, request.header("Origin"), issued.refresh_token,
                                                  app.settings.refresh_token_ttl));
        return r;
      });
}

// Trades a valid refresh cookie for a new access token and a new refresh cookie. The session keeps
// its id, and only its stored hash and expiry change.
Response refreshed(const AccountsContext& app, const Request& req) {
  require_trusted_origin(app, req);
  auto cookie = req.cookie(refresh_cookie_name());
  // Each refusal also sends an empty cookie with zero lifetime, so the browser drops the useless
  // one and does not keep presenting it.
  auto refused = [&](const std::string& why) {
    Response r = Response::error(401, why);
    r.set_header("Set-Cookie", refresh_cookie(app.settings, req.header("Origin"), "", 0));
    return r;
  };
  if (!cookie || cookie->empty()) return refused("Missing refresh token");
  long long now = unix_now();
  auto session = app.store.session_by_refresh_hash(token_hash(*cookie));
  // A rotated-out credential no longer matches any session, so a replayed old cookie lands here too.
  if (!session || session->revoked || session->expires_at <= now) return refused("Invalid or expired refresh token");
  std::string fresh = random_token(32);
  // The expiry is counted from now, so a session in regular use keeps moving forward and ends only
  // after a full refresh_token_ttl without a refresh, or when revoked.
  app.store.rotate_session(session->id, token_hash(fresh), now + app.settings.refresh_token_ttl);
  Response r = Response::json_value(
      {{"access_token", json::array({access_token_for(app.settings, app.keys, session->user_id, session->id)})},
       {"token_type", "bearer"}});
  r.set_header("Set-Cookie", refresh_cookie(app.settings, req.header("Origin"), fresh, app.settings.refresh_token_ttl));
  return r;
}

}  // namespace

// The handlers hold app by reference, so it must outlive the router they are added to.
void add_auth_routes(const AccountsContext& app, Router& router) {
  router.add("POST", "/v1/auth/register", Access::Public, [&app](Request& req) { return registered(app, req); });
  router.add("POST", "/v1/auth/login", Access::Public, [&app](Request& req) { return logged_in(app, req); });
  router.add("POST", "/v1/auth/refresh", Access::Public, [&app](Request& req) { return refreshed(app, req); });

  router.add("POST", "/v1/auth/check-session", Access::Signed, [&app](Request& req) {
    auto user = app.store.user_by_id(req.user->user_id);
    // A signed request can still name an account that is no longer stored; it is answered as not
    // signed in.
    if (!user) throw ApiError(401, "Not authenticated");
    return Response::json_value({{"user", user_with_sessions(app, *user, req.user->session_id)}});
  });

  router.add("POST", "/v1/auth/revoke-token", Access::Signed, [&app](Request& req) {
    json body = req.json_body();
    // A missing or null session_id means the caller's own session. A JSON integer or a string of
    // digits names another one: 42 and "42" are the same, while "", "-3" and "4x" fail validation.
    long long sid = req.user->session_id;
    if (auto it = body.find("session_id"); it != body.end() && !it->is_null()) {
      if (it->is_number_integer())
        sid = it->get<long long>();
      else if (it->is_string() && !it->get<std::string>().empty() &&
               it->get<std::string>().find_first_not_of("0123456789") == std::string::npos) {
        sid = std::stoll(it->get<std::string>());
      } else {
        fail_validation("session_id", "Input should be a valid integer");
      }
    }
    // The caller's id goes along with the session id, and a false result is reported as not found.
    if (!app.store.revoke_session(req.user->user_id, sid)) throw ApiError(404, "Session not found");
    Response r = Response::json_value({{"message", "Session revoked"}});
    // Only ending the current session clears the cookie; signing out another device must leave
    // this browser signed in.
    if (sid == req.user->session_id)
      r.set_header("Set-Cookie", refresh_cookie(app.settings, req.header("Origin"), "", 0));
    return r;
  });

  router.add("POST", "/v1/auth/send-confirmation", Access::Signed, [&app](Request& req) {
    auto user = app.store.user_by_id(req.user->user_id);
    // Checked before counting, so asking again after confirming costs no mail allowance.
    if (user->is_confirmed) throw ApiError(400, "Email already confirmed.");
    count_requested_mail(app, req, user->email);
    send_confirmation(app, *user);
    return Response::json_value({{"message", "Confirmation email sent"}});
  });

  // Public because the link may be opened in a browser that is not signed in; the token alone
  // identifies the user. A token made for "reset" does not fit the purpose asked for here.
  router.add("GET", "/v1/auth/confirm", Access::Public, [&app](Request& req) {
    auto user_id = app.store.consume_mail_token(token_hash(req.query_value("token")), "confirm", unix_now());
    if (!user_id) throw ApiError(400, "Invalid or expired confirmation link.");
    app.store.set_confirmed(*user_id);
    return Response::redirect(app.settings.client_url + "verify");
  });

  router.add("POST", "/v1/auth/request-pw-change", Access::Public, [&app](Request& req) {
    json body = req.json_body();
    std::string email = lower(trim(require_string(body, "email")));
    auto user = app.store.user_by_email(email);
    if (!user) throw ApiError(404, "There is no user account with this email.");
    // Uses the same per-address count as confirmation mails, so both kinds draw on one allowance.
    count_requested_mail(app, req, email);
    // This link opens the client's page, as a new password has to be typed there first. The 3600
    // seconds must stay in step with the "within an hour" in the text.
    send_mail_link(app, *user, "reset", app.settings.client_url + "reset-password?token=", 3600,
                   "Reset your Brennavox password", "Open this link within an hour to choose a new password:");
    return Response::json_value({{"message", "Password reset email sent"}});
  });

  router.add("POST", "/v1/auth/pw-change", Access::Public, [&app](Request& req) {
    json body = req.json_body();
    std::string token = require_string(body, "token");
    std::string password = require_string(body, "new_password");
    if (!strong_password(password)) {
      throw ApiError(400,
                     "Password must be at least 12 characters long and include uppercase, lowercase, "
                     "numbers, and special characters.");
    }
    // A bad link is refused before any hashing; the link is used up only together with storing the new
    // hash, so a hash that fails or a busy service leaves it usable for another try.
    if (!app.store.mail_token_user(token_hash(token), "reset", unix_now())) {
      throw ApiError(400, "Invalid or expired reset link.");
    }
    auto hash = std::make_shared<std::string>();
    return Response::later([hash, password] { *hash = hash_password(password); },
                           [&app, hash, token] {
                             // Consumed here with a fresh time, since the link may have expired or
                             // been used during hashing. If two requests bring the same link, the
                             // one that finds it already consumed gets the 400.
                             auto id = app.store.consume_mail_token(token_hash(token), "reset", unix_now());
                             if (!id) throw ApiError(400, "Invalid or expired reset link.");
                             app.store.set_password_hash(*id, *hash);
                             // A new password ends every session that the old one opened.
                             app.store.revoke_all_sessions(*id);
                             return Response::json_value({{"message", "Password updated"}});
                           });
  });

  // Lets an existing account name its referrer afterwards, once only: referred_by is set here or
  // at registration and then blocks another code.
  router.add("POST", "/v1/auth/apply-referral", Access::Signed, [&app](Request& req) {
    json body = req.json_body();
    std::string code = trim(require_string(body, "referral_code"));
    if (code.empty()) fail_validation("referral_code", "Referral code cannot be empty.");
    auto referrer = app.store.user_by_referral_code(code);
    if (!referrer) throw ApiError(404, "Referral code not found.");
    auto user = app.store.user_by_id(req.user->user_id);
    // Compared by id after the lookup, so it holds however the code was typed.
    if (referrer->id == user->id) throw ApiError(400, "You cannot use your own referral code.");
    if (user->referred_by) throw ApiError(400, "A referral code has already been applied to this account.");
    app.store.set_referred_by(user->id, referrer->id);
    app.notify(referrer->id, user->username + " joined Brennavox with your referral code.", "referral");
    return Response::json_value({{"message", "Referral code applied"}});
  });
}

}  // namespace bvx
