// A local stand-in for the third-party sign-in: a consent page of this service where a person types an
// e-mail address and a name. It signs in (or creates) that local account, sets the refresh cookie and
// sends the browser back to the client's "/auth/google/callback". Whoever reaches the page can be anyone
// they name, so it runs only when enabled (--google-stand-in, loopback binds only) and never signs in
// the administrator.
#include "accounts/routes.h"
#include "core/router.h"
#include "core/validation.h"

namespace bvx {

namespace {

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto end = url.find('/', scheme + 3);
  return url.substr(0, end);
}

// The client to return to: the `origin` query value, else the page that linked here, else the configured
// client address. Only allowed origins may be redirected to.
std::string client_origin(const AccountsContext& app, const Request& req, const std::string& given) {
  std::string origin = !given.empty() ? given : origin_of(req.header("Referer"));
  if (origin.empty()) origin = origin_of(app.settings.client_url);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  if (!app.settings.origin_allowed(origin)) throw ApiError(400, "This client origin is not allowed.");
  return origin;
}

const char* const kPageHead = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in — Brennavox (local)</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{background:#000;color:#fff;font-family:sans-serif;display:flex;justify-content:center;padding-top:10vh}
form,main{background:#030303;padding:2rem;border-radius:8px;width:22rem;display:flex;flex-direction:column;gap:.8rem}
input{padding:.6rem;border-radius:4px;border:1px solid #444;background:#111;color:#fff}
button{padding:.7rem;border:0;border-radius:4px;background:rgb(255,99,45);color:#000;font-weight:bold;cursor:pointer}
a{color:rgb(255,99,45)}
.err{color:#ff6b6b}</style></head><body>
)";

const char* const kNotEnabled = "Google sign-in is not enabled on this service.";

// The stand-in switched off: the client navigates here, so a browser gets a page that says so (with the
// way back), anything else the usual JSON error.
Response not_enabled(const AccountsContext& app, const Request& req) {
  if (req.header("Accept").find("text/html") == std::string::npos) return Response::error(404, kNotEnabled);
  Response r;
  r.status = 404;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::string(kPageHead) + "<main><h1>Sign in with Google</h1>\n<p class=\"err\">" + kNotEnabled +
           "</p>\n<a href=\"" + html_escape(app.settings.client_url + "login") +
           "\">Back to the sign-in page</a></main></body></html>\n";
  r.set_header("Cache-Control", "no-store");
  r.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  return r;
}

Response page(const std::string& origin, const std::string& ref, const std::string& error, int status = 200) {
  std::string html = kPageHead;
  html += R"(<form method="post" action="/v1/auth/google">
<h1>Sign in with your account</h1>
<p>Local sign-in stand-in: enter the e-mail address to sign in with. A new address creates an account.</p>
)";
  if (!error.empty()) html += "<p class=\"err\">" + html_escape(error) + "</p>\n";
  html +=
      "<label>E-mail <input type=\"email\" name=\"email\" required autofocus></label>\n"
      "<label>Name <input type=\"text\" name=\"name\" maxlength=\"100\"></label>\n"
      "<input type=\"hidden\" name=\"origin\" value=\"" +
      html_escape(origin) +
      "\">\n"
      "<input type=\"hidden\" name=\"ref\" value=\"" +
      html_escape(ref) +
      "\">\n"
      "<button type=\"submit\">Continue</button>\n</form></body></html>\n";
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(html);
  r.set_header("Cache-Control", "no-store");
  // form-action also governs the redirect that follows the submission: allow the client it returns to.
  r.set_header("Content-Security-Policy",
               "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' " + origin);
  return r;
}

std::string free_username(Store& store, const std::string& email) {
  std::string base;
  for (char c : email.substr(0, email.find('@'))) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') base.push_back(c);
  }
  if (base.size() < 3) base += "user";
  if (base.size() > 24) base.resize(24);
  if (!store.user_by_username(base)) return base;
  for (int i = 0; i < 50; ++i) {
    std::string candidate = base + "-" + random_token(6).substr(0, 4);
    std::string cleaned;
    for (char c : candidate) cleaned.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_');
    if (!store.user_by_username(cleaned)) return cleaned;
  }
  throw std::runtime_error("no free username");
}

}  // namespace

void add_google_routes(const AccountsContext& app, Router& router) {
  router.add("GET", "/v1/auth/google", Access::Public, [&app](Request& req) {
    if (!app.settings.google_stand_in) return not_enabled(app, req);
    std::string origin = client_origin(app, req, req.query_value("origin"));
    return page(origin, req.query_value("ref"), "");
  });

  router.add("POST", "/v1/auth/google", Access::Public, [&app](Request& req) {
    if (!app.settings.google_stand_in) return not_enabled(app, req);
    std::string posted_from = req.header("Origin");
    if (!posted_from.empty() && posted_from != "null" && !app.settings.origin_allowed(posted_from)) {
      throw ApiError(403, "Origin not allowed");
    }
    auto form = parse_query(req.body);
    std::string origin = client_origin(app, req, form["origin"]);
    std::string email = lower(trim(form["email"]));
    std::string name = trim(form["name"]);
    if (!valid_email(email)) return page(origin, form["ref"], "Please enter a valid e-mail address.");
    Store& store = app.store;
    auto user = store.user_by_email(email);
    // Typing the administrator's address must not make anyone the administrator (nor claim the address
    // before the account exists).
    if ((user && user->role == "admin") || email == lower(app.settings.admin_email)) {
      return page(origin, form["ref"], "This account cannot sign in here. Use its password on the sign-in page.", 403);
    }
    bool created = false;
    if (!user) {
      std::string first = name.substr(0, name.find(' '));
      std::string last = name.find(' ') == std::string::npos ? "" : trim(name.substr(name.find(' ') + 1));
      NewUser nu{email,
                 free_username(store, email),
                 hash_password(random_token(32)),
                 lower(first),
                 lower(last),
                 "PRIVATE",
                 std::nullopt};
      for (auto& c : nu.first_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (auto& c : nu.last_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      nu.confirmed = true;  // the identity provider vouches for the address
      nu.balance = app.settings.starting_balance;
      long long id = store.create_user(nu);
      if (auto referrer = store.user_by_referral_code(trim(form["ref"])); referrer && !trim(form["ref"]).empty()) {
        store.set_referred_by(id, referrer->id);
        app.notify(referrer->id, nu.username + " joined Brennavox with your referral code.", "referral");
      }
      welcome(app, id);
      user = store.user_by_id(id);
      created = true;
    }
    auto issued = issue_session(app, user->id, req);
    Response r = Response::redirect(origin + "/auth/google/callback" + (created ? "?new=true" : ""));
    r.set_header("Set-Cookie",
                 refresh_cookie(app.settings, origin, issued.refresh_token, app.settings.refresh_token_ttl));
    return r;
  });
}

}  // namespace bvx
