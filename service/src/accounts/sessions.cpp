// Sessions: the refresh credential (a cookie, stored only as a hash), the access tokens signed for it,
// and the check of a bearer against its session.
#include "accounts/routes.h"

namespace bvx {
namespace {

std::string browser_of(const std::string& ua) {
  if (ua.find("Edg/") != std::string::npos) return "Edge";
  if (ua.find("Firefox/") != std::string::npos) return "Firefox";
  if (ua.find("Chrome/") != std::string::npos || ua.find("Chromium/") != std::string::npos) return "Chrome";
  if (ua.find("Safari/") != std::string::npos || ua.find("AppleWebKit") != std::string::npos) return "WebKit";
  return ua.empty() ? "Unknown" : ua.substr(0, ua.find('/'));
}

std::string os_of(const std::string& ua) {
  if (ua.find("Windows") != std::string::npos) return "Windows";
  if (ua.find("Android") != std::string::npos) return "Android";
  if (ua.find("iPhone") != std::string::npos || ua.find("iPad") != std::string::npos) return "iOS";
  if (ua.find("Mac OS X") != std::string::npos) return "macOS";
  if (ua.find("Linux") != std::string::npos) return "Linux";
  return "Unknown";
}

// "http://127.0.0.1:17800/x" -> "127.0.0.1"
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  auto end = url.find_first_of(":/", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string refresh_cookie_name() { return "bvx_refresh"; }

IssuedSession issue_session(const AccountsContext& accounts, long long user_id, const Request& request) {
  std::string refresh = random_token(32);
  std::string ua = request.header("User-Agent");
  long long sid =
      accounts.store.create_session(user_id, token_hash(refresh), unix_now() + accounts.settings.refresh_token_ttl,
                                    browser_of(ua), os_of(ua), request.remote_ip);
  return IssuedSession{access_token_for(accounts.settings, accounts.keys, user_id, sid), refresh, sid};
}

std::string access_token_for(const Settings& settings, const Keys& keys, long long user_id, long long session_id) {
  return sign_access_token(keys.access, {user_id, session_id, unix_now() + settings.access_token_ttl});
}

std::optional<AuthUser> authenticate(const Keys& keys, Store& store, const std::string& access_token) {
  auto claims = verify_access_token(keys.access, access_token, unix_now());
  if (!claims) return std::nullopt;
  // A revoked session ends its access tokens at once, not only at their expiry.
  auto session = store.session_by_id(claims->session_id);
  if (!session || session->revoked || session->user_id != claims->user_id) return std::nullopt;
  return AuthUser{claims->user_id, claims->session_id};
}

std::string refresh_cookie(const Settings& settings, const std::string& origin, const std::string& value, int max_age) {
  // Same-site pages (the client served by this service, or a dev server on the same host) get Lax. Other
  // origins, above all the desktop window's app://app, only send the cookie with SameSite=None; over plain
  // http it cannot be Secure, which WebKit accepts and Chromium refuses, so the choice follows Origin.
  // The Windows window's page is http://app.localhost: a name under "localhost", which Chromium-family
  // engines count as a secure context and let set Secure cookies over plain http, as they must for
  // SameSite=None. Partitioned: such engines may block third-party cookies, but keep one partitioned
  // by the top-level site, which for the window is always its own page.
  std::string same_site = "Lax";
  bool secure = false;
  if (!origin.empty()) {
    bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
    if (!web || host_of(origin) != host_of(settings.public_url)) same_site = "None";
    const std::string host = host_of(origin);
    const std::string suffix = ".localhost";
    secure =
        same_site == "None" && web && (host == "localhost" || (host.size() > suffix.size() && host.ends_with(suffix)));
  }
  return refresh_cookie_name() + "=" + value + "; HttpOnly; Path=/; Max-Age=" + std::to_string(max_age) +
         "; SameSite=" + same_site + (secure ? "; Secure; Partitioned" : "");
}

void welcome(const AccountsContext& accounts, long long user_id) {
  accounts.notify(user_id,
                  "Welcome to Brennavox! Your account starts with " + format_bvx(accounts.settings.starting_balance) +
                      " BVX to listen with.",
                  "welcome");
}

}  // namespace bvx
