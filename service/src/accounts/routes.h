#pragma once
// The accounts' calls: sign-up and sign-in, the account and profile screens, two-factor codes, the
// third-party sign-in and challenge stand-ins.
#include <functional>
#include <optional>
#include <string>

#include "accounts/notifications.h"
#include "accounts/store.h"
#include "accounts/twofactor.h"
#include "core/crypto.h"
#include "core/db.h"
#include "core/http_types.h"
#include "core/mailer.h"
#include "core/rate_limits.h"
#include "core/settings.h"

namespace bvx {

class Router;

// What the accounts' calls use of the rest of the service; all of it outlives the routes.
struct AccountsContext {
  Db& db;
  const Settings& settings;
  const Keys& keys;  // access tokens and challenge tokens
  Store& store;
  Notifications& notifications;
  TwoFactor& twofactor;
  Mailer& mailer;
  RateLimiter& login_limiter;         // failed sign-ins per account
  RateLimiter& address_limiter;       // failed sign-ins per client address
  RateLimiter& otp_limiter;           // wrong one-time codes per account
  RateLimiter& registration_limiter;  // registrations per client address
  RateLimiter& mail_limiter;          // requested mails per e-mail address
  RateLimiter& mail_client_limiter;   // requested mails per client address
  UsedTokens& used_captcha_tokens;
  // A notification to the account, pushed to its update sockets.
  std::function<void(long long user_id, const std::string& message, const std::string& kind)> notify;
  // Profile pictures: stores the request's `file` part as the account's picture and returns its
  // service-relative path (refusals are ApiErrors); removes a stored one (given as its link).
  std::function<std::string(const Request& request, const std::string& user_id)> store_picture;
  std::function<void(const std::string& link)> remove_picture;
  size_t picture_body_limit = 0;  // of a request carrying a picture
};

void add_auth_routes(const AccountsContext& accounts, Router& router);
void add_notification_routes(const AccountsContext& accounts, Router& router);
void add_google_routes(const AccountsContext& accounts, Router& router);
void add_recaptcha_routes(const AccountsContext& accounts, Router& router);
void add_twofactor_routes(const AccountsContext& accounts, Router& router);
void add_profile_routes(const AccountsContext& accounts, Router& router);
// Checks a one-time code of the account's pending (`pending`) or active secret and uses it up; refusals
// (wrong, replayed, too many failures, no secret) are ApiErrors.
void require_code(const AccountsContext& accounts, long long user_id, const std::string& code, bool pending);
// Carries out the account deletions whose date has come (accounts/profile_routes.cpp).
int carry_out_deletions(const AccountsContext& accounts);
// Verifies a token issued by the local challenge stand-in for the given action (one use each).
bool verify_recaptcha(const AccountsContext& accounts, const std::string& token, const std::string& action);
std::string refresh_cookie_name();

// Sessions (accounts/sessions.cpp).
struct IssuedSession {
  std::string access_token;
  std::string refresh_token;
  long long session_id = 0;
};
// A new session with its refresh credential and access token.
IssuedSession issue_session(const AccountsContext& accounts, long long user_id, const Request& request);
std::string access_token_for(const Settings& settings, const Keys& keys, long long user_id, long long session_id);
// `origin` is the page the cookie is for (its Origin header, or the client a redirect goes to).
std::string refresh_cookie(const Settings& settings, const std::string& origin, const std::string& value, int max_age);
// The bearer's account and session; nullopt for a bad or expired token or an ended session.
std::optional<AuthUser> authenticate(const Keys& keys, Store& store, const std::string& access_token);
// The welcome notification of a new account.
void welcome(const AccountsContext& accounts, long long user_id);

}  // namespace bvx
