// REST behaviour against a real service on an ephemeral port.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;

namespace {
std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
// Returns the first web address in the mail, up to the next whitespace, or an empty string if
// there is none.
std::string link_in(const std::string& mail) {
  std::smatch m;
  std::regex_search(mail, m, std::regex(R"(https?://\S+)"));
  return m.str();
}
// Takes everything after "token=" (6 characters) and decodes it, so the token has to be the last
// parameter of the link. The link must contain "token=", or the cut starts at a meaningless place.
std::string token_of(const std::string& link) { return url_decode(link.substr(link.find("token=") + 6), true); }
}  // namespace

TEST(Sessions, RegisterLoginRefreshCheckRevoke) {
  TestService svc;
  auto port = svc.port();
  // Registered with spaces and a capital letter, then signed in with the plain lower-case form:
  // the address is normalised before it is stored.
  register_user(port, "  Fan@Example.org ", "fan_1");

  // The Origin is the service's own, which makes the cookie a same-host one and leads to the
  // SameSite=Lax expected below.
  auto login_res = post(port, "/v1/auth/login", {{"email", "fan@example.org"}, {"password", "Str0ng!Password"}},
                        {{"Origin", svc.origin()}});
  ASSERT_EQ(login_res.status, 200) << login_res.body;
  std::string set_cookie = login_res.header("set-cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("Path=/"), std::string::npos);
  EXPECT_NE(set_cookie.find("Max-Age="), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Lax"), std::string::npos);  // same-host page
  json body = login_res.body_json();
  // The access token comes as a list holding one entry, so readers take element 0.
  ASSERT_TRUE(body["signin_data"]["access_token"].is_array());
  ASSERT_EQ(body["signin_data"]["access_token"].size(), 1u);
  EXPECT_EQ(body["user"]["email"], "fan@example.org");
  std::string cookie1 = cookie_pair(set_cookie);

  // Refresh rotates the credential; the old one is refused afterwards.
  auto refreshed = http(port, "POST", "/v1/auth/refresh", "", {{"Cookie", cookie1}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  std::string cookie2 = cookie_pair(refreshed.header("set-cookie"));
  EXPECT_NE(cookie1, cookie2);
  std::string token = refreshed.body_json()["access_token"][0];
  // The first cookie was exchanged above, so it no longer opens anything although it has not
  // expired.
  EXPECT_EQ(http(port, "POST", "/v1/auth/refresh", "", {{"Cookie", cookie1}}).status, 401);

  auto check = http(port, "POST", "/v1/auth/check-session", "", bearer(token));
  ASSERT_EQ(check.status, 200) << check.body;
  json user = check.body_json()["user"];
  for (const char* field :
       {"user_id", "username", "email", "first_name", "last_name", "gender", "day_of_birth", "country_id", "avatar_url",
        "referral_code", "created_at", "is_twofactor_active", "is_confirmed", "sessions"}) {
    EXPECT_TRUE(user.contains(field)) << field;
  }
  // There is still one session after login and refresh: a refresh replaces the credential inside
  // its session and does not open another.
  ASSERT_EQ(user["sessions"].size(), 1u);
  json session = user["sessions"][0];
  EXPECT_EQ(session["current"], true);
  for (const char* field : {"id", "expires_at", "browser", "os", "ip_address"}) EXPECT_TRUE(session.contains(field));

  // Revoking the current session ends both its access token and its refresh cookie at once.
  auto revoked = post(port, "/v1/auth/revoke-token", {{"session_id", session["id"]}}, bearer(token));
  EXPECT_EQ(revoked.status, 200) << revoked.body;
  EXPECT_EQ(http(port, "POST", "/v1/auth/check-session", "", bearer(token)).status, 401);
  EXPECT_EQ(http(port, "POST", "/v1/auth/refresh", "", {{"Cookie", cookie2}}).status, 401);
}

TEST(Sessions, UnauthenticatedAndForgedTokens) {
  TestService svc;
  auto port = svc.port();
  register_user(port, "a@example.org", "user_a");
  auto a = login(port, "a@example.org");
  std::string forged = a.access_token;
  // Changes one character to a different one, whatever it was, so the forged token keeps its
  // length and differs in a single place.
  forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
  // In order: no header, an empty token, text that is no token, the altered token, and the real
  // token without the word Bearer. The last shows that the scheme is required too.
  for (const auto& headers : std::vector<std::map<std::string, std::string>>{
           {}, bearer(""), bearer("garbage"), bearer(forged), {{"Authorization", a.access_token}}}) {
    auto r = http(port, "GET", "/v1/user/balance", "", headers);
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(r.body_json()["detail"].is_string());
  }
  EXPECT_EQ(http(port, "POST", "/v1/auth/refresh").status, 401);  // no cookie
  // Another user's session cannot be revoked.
  register_user(port, "b@example.org", "user_b");
  auto b = login(port, "b@example.org");
  long long a_session = a.user["sessions"][0]["id"];
  // Another account's session is answered with 404, as if it did not exist. The next request shows
  // that it still works.
  EXPECT_EQ(post(port, "/v1/auth/revoke-token", {{"session_id", a_session}}, bearer(b.access_token)).status, 404);
  EXPECT_EQ(http(port, "GET", "/v1/user/balance", "", bearer(a.access_token)).status, 200);
}

TEST(Sessions, WrongPasswordAndRateLimit) {
  // Three attempts are enough to reach the lock in a short loop.
  TestService svc({.adjust = [](Settings& s) { s.login_attempts = 3; }});
  auto port = svc.port();
  register_user(port, "c@example.org", "user_c");
  // All three wrong attempts get the ordinary 401; the lock shows only on the fourth request.
  for (int i = 0; i < 3; ++i) {
    auto r = post(port, "/v1/auth/login", {{"email", "c@example.org"}, {"password", "Wrong!Password1"}});
    EXPECT_EQ(r.status, 401);
    EXPECT_FALSE(r.body_json()["detail"].get<std::string>().empty());
  }
  // Locked now, even with the right password; another account from the same address is not.
  EXPECT_EQ(post(port, "/v1/auth/login", {{"email", "c@example.org"}, {"password", "Str0ng!Password"}}).status, 429);
  // This account signs in from the same client address, so its success shows that the lock is not
  // tied to the address alone.
  register_user(port, "c2@example.org", "user_c2");
  EXPECT_NO_THROW(login(port, "c2@example.org"));
}

TEST(Registration, ValidationAndDuplicates) {
  TestService svc;
  auto port = svc.port();
  // A complete, valid form. The cases below copy it and replace one field each, so a refusal can
  // only come from that field.
  json good = {{"email", "new@example.org"},   {"password", "Str0ng!Password"},
               {"username", "newbie"},         {"first_name", "NEW"},
               {"last_name", "USER"},          {"gender", "PRIVATE"},
               {"day_of_birth", "2000-01-01"}, {"referral_code", ""}};
  struct Case {
    const char* field;
    json value;
  } cases[] = {
      {"email", "not-an-email"},      {"password", "short1!A"}, {"username", "x"}, {"gender", "OTHER"},
      {"day_of_birth", "2025-01-01"}, {"first_name", ""},       {"email", 42},     {"password", nullptr},
  };
  for (const auto& c : cases) {
    json body = good;
    body[c.field] = c.value;
    auto r = post(port, "/v1/auth/register", body);
    EXPECT_EQ(r.status, 422) << c.field << " " << r.body;
    // Field errors arrive as a list of entries with a message, whereas the duplicate address at
    // the end is refused with plain text.
    json detail = r.body_json()["detail"];
    ASSERT_TRUE(detail.is_array()) << r.body;
    EXPECT_TRUE(detail[0]["msg"].is_string());
  }
  // The code has an acceptable form but belongs to nobody, which is a 400 and not a field error.
  json bad_ref = good;
  bad_ref["referral_code"] = "NOPE0000";
  EXPECT_EQ(post(port, "/v1/auth/register", bad_ref).status, 400);
  // That the good form succeeds now also shows that none of the refused ones took its address or
  // user name.
  EXPECT_EQ(post(port, "/v1/auth/register", good).status, 201);
  // Only the user name differs, so the refusal must be about the address.
  json same_email = good;
  same_email["username"] = "other";
  auto dup = post(port, "/v1/auth/register", same_email);
  EXPECT_EQ(dup.status, 400);
  EXPECT_TRUE(dup.body_json()["detail"].is_string());
}

// Registrations are limited per client address; a refused or invalid one creates nothing and costs no
// allowance.
TEST(Abuse, RegistrationsPerClientAreLimited) {
  TestService svc({.adjust = [](Settings& s) { s.registration_limit = 2; }});
  auto port = svc.port();
  auto form = [](const std::string& name) {
    return json{{"email", name + "@example.org"},
                {"password", "Str0ng!Password"},
                {"username", name},
                {"first_name", "A"},
                {"last_name", "B"},
                {"gender", "PRIVATE"},
                {"day_of_birth", "2000-01-01"}};
  };
  // Sent first, with a limit of 2: if the invalid form cost allowance, the second valid one would
  // already be refused.
  json invalid = form("typo");
  invalid["email"] = "typo";
  EXPECT_EQ(post(port, "/v1/auth/register", invalid).status, 422);
  EXPECT_EQ(post(port, "/v1/auth/register", form("first")).status, 201);
  EXPECT_EQ(post(port, "/v1/auth/register", form("second")).status, 201);
  auto third = post(port, "/v1/auth/register", form("third"));
  EXPECT_EQ(third.status, 429) << third.body;
  long long users = 0;
  // Counting the stored users shows that neither the invalid nor the limited request left an
  // account behind.
  svc.on_loop([&] { users = svc.app().store().count_users(); });
  EXPECT_EQ(users, 2);
}

// Mails sent on request (password reset, confirmation again) are limited per e-mail address and, four
// times that, per client address; a refused request writes no mail.
TEST(Abuse, RequestedMailsPerAddressAndPerClientAreLimited) {
  TestService svc({.adjust = [](Settings& s) {
    // One mail per address means four per client. The registration limit is set to 0, which lifts
    // it, because five accounts are about to be registered from one client.
    s.mail_limit = 1;
    s.registration_limit = 0;
  }});
  auto port = svc.port();
  for (int i = 1; i <= 5; ++i)
    register_user(port, "m" + std::to_string(i) + "@example.org", "mail_" + std::to_string(i));
  // Counts the files in the outbox; the second, default-built iterator marks the end.
  auto mails = [&] {
    return std::distance(fs::directory_iterator(svc.data_dir() / "data" / "outbox"), fs::directory_iterator());
  };
  auto reset = [&](int i) {
    return post(port, "/v1/auth/request-pw-change", {{"email", "m" + std::to_string(i) + "@example.org"}}).status;
  };
  auto written = mails();  // the five confirmations of the registrations
  // Four requests succeed: the reset for m1, the confirmation for m2, and the resets for m3 and
  // m4. The refused second tries for m1 and m2 do not count against the client, or m4 would be
  // refused already. The one for m5 fails although its own address has had no requested mail.
  EXPECT_EQ(reset(1), 200);
  EXPECT_EQ(reset(1), 429);
  auto m2 = login(port, "m2@example.org");
  EXPECT_EQ(http(port, "POST", "/v1/auth/send-confirmation", "", bearer(m2.access_token)).status, 200);
  EXPECT_EQ(reset(2), 429) << "a confirmation mail counts against its address";
  EXPECT_EQ(reset(3), 200);
  EXPECT_EQ(reset(4), 200);
  EXPECT_EQ(reset(5), 429) << "the client has had its four mails";
  EXPECT_EQ(mails(), written + 4);
}

TEST(Requests, MalformedOversizedAndUnknown) {
  // Well below the 10,000 characters sent in one of the cases, and large enough for the others.
  TestService svc({.adjust = [](Settings& s) { s.body_limit = 4096; }});
  auto port = svc.port();
  // Text that is not JSON gets 400; valid JSON of the wrong shape or type gets 422. An unknown
  // path is 404, while a known path with the wrong method is 405. All of these answers carry a
  // `detail`.
  struct Case {
    std::string method, target, body;
    int status;
  } cases[] = {
      {"POST", "/v1/auth/login", "{not json", 400},
      {"POST", "/v1/auth/login", "[1,2]", 422},
      {"POST", "/v1/auth/login", R"({"email":5,"password":"x"})", 422},
      {"POST", "/v1/auth/login", std::string(10000, 'x'), 413},
      {"GET", "/v1/no/such/route", "", 404},
      {"DELETE", "/v1/health", "", 405},
  };
  for (const auto& c : cases) {
    auto r = http(port, c.method, c.target, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_TRUE(r.body_json().contains("detail")) << r.body;
  }
  EXPECT_EQ(http(port, "GET", "/v1/health").body_json(), json({{"status", "ok"}}));  // still serving
}

TEST(Cors, PreflightAndCookieAttributesPerOrigin) {
  TestService svc;
  auto port = svc.port();
  auto allowed = http(port, "OPTIONS", "/v1/auth/login", "",
                      {{"Origin", "app://app"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.header("access-control-allow-origin"), "app://app");
  EXPECT_EQ(allowed.header("access-control-allow-credentials"), "true");
  EXPECT_NE(allowed.header("access-control-allow-headers").find("Authorization"), std::string::npos);
  // Every signed media address needs its own preflight: engines may keep each for as long as they allow.
  EXPECT_EQ(allowed.header("access-control-max-age"), "86400");
  // The window's engine asks to send the torrent library's User-Agent with torrent and web-seed fetches.
  auto seed = http(port, "OPTIONS", "/cdn/torrents/t001.torrent", "",
                   {{"Origin", "app://app"},
                    {"Access-Control-Request-Method", "GET"},
                    {"Access-Control-Request-Headers", "range,user-agent"}});
  EXPECT_EQ(seed.status, 204);
  EXPECT_NE(seed.header("access-control-allow-headers").find("User-Agent"), std::string::npos);

  // A foreign origin is refused outright and gets no allow-origin header, so a browser does not go
  // on to send the real request.
  auto refused = http(port, "OPTIONS", "/v1/auth/login", "",
                      {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header("access-control-allow-origin"), "");
  // A simple GET is sent without a preflight. It is answered, but without the header a browser
  // keeps the answer from the page.
  auto plain = http(port, "GET", "/v1/health", "", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(plain.header("access-control-allow-origin"), "");

  register_user(port, "d@example.org", "user_d");
  json creds = {{"email", "d@example.org"}, {"password", "Str0ng!Password"}};
  // The credentials are right, so only the origin causes the refusal. Leaving out the headers
  // would hide the answer from the page but would not stop the sign-in.
  EXPECT_EQ(post(port, "/v1/auth/login", creds, {{"Origin", "http://evil.example"}}).status, 403);
  // The desktop window needs SameSite=None to send the cookie cross-site over http.
  auto desktop = post(port, "/v1/auth/login", creds, {{"Origin", "app://app"}});
  EXPECT_EQ(desktop.status, 200);
  EXPECT_NE(desktop.header("set-cookie").find("SameSite=None"), std::string::npos);
  EXPECT_EQ(desktop.header("set-cookie").find("Secure"), std::string::npos);
  EXPECT_EQ(desktop.header("access-control-allow-origin"), "app://app");
}

// The Windows window's http://app.localhost is a secure context to its engine, which keeps a
// SameSite=None cookie only when it is Secure too, and a third-party one only when it is partitioned.
TEST(Cors, TheWindowsWindowsCookieIsSecure) {
  // This origin has to be added to the accepted ones, or the login would be refused like any
  // foreign one.
  TestService svc({.adjust = [](Settings& s) { s.origins.emplace_back("http://app.localhost"); }});
  auto port = svc.port();
  register_user(port, "w@example.org", "user_w");
  json creds = {{"email", "w@example.org"}, {"password", "Str0ng!Password"}};
  auto windows = post(port, "/v1/auth/login", creds, {{"Origin", "http://app.localhost"}});
  EXPECT_EQ(windows.status, 200);
  EXPECT_NE(windows.header("set-cookie").find("SameSite=None; Secure; Partitioned"), std::string::npos);
  EXPECT_EQ(windows.header("access-control-allow-origin"), "http://app.localhost");
  // A look-alike host is no local name.
  EXPECT_EQ(svc.app().refresh_cookie("http://app.localhost.example.com", "x", 1).find("Secure"), std::string::npos);
}

// The reset link is used up only with the new password stored: a service too busy to hash it (no room
// on the worker pool here) answers 503 and the same link works on the next try.
TEST(Recovery, AResetThatCouldNotBeHashedKeepsItsLink) {
  // A queue of 0 leaves no room for hashing work, so each password change is turned away as busy.
  TestService svc({.adjust = [](Settings& s) { s.work_queue = 0; }});
  auto port = svc.port();
  // The account goes straight into the store with its password hashed on the spot, so the setup
  // does not depend on the full worker pool.
  svc.on_loop([&] {
    svc.app().store().create_user(
        NewUser{"busy@example.org", "busy_user", hash_password("Str0ng!Password"), "B", "U", "PRIVATE", std::nullopt});
  });
  ASSERT_EQ(post(port, "/v1/auth/request-pw-change", {{"email", "busy@example.org"}}).status, 200);
  std::string token = token_of(link_in(latest_mail(svc.data_dir())));
  // The second attempt is the real check: had the first one used up the token, the answer would
  // now be 400 and not 503.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto busy = post(port, "/v1/auth/pw-change", {{"token", token}, {"new_password", "N3w!Password99"}});
    EXPECT_EQ(busy.status, 503) << "attempt " << attempt << ": " << busy.body;
  }
  long long unused = 0;
  // The account was created without a registration, so the reset token is the only one expected in
  // the table, still unused.
  svc.on_loop([&] { unused = as_int(svc.app().db().query("SELECT COUNT(*) FROM mail_tokens WHERE used = 0")[0][0]); });
  EXPECT_EQ(unused, 1);
}

TEST(Recovery, ResetPasswordThroughTheOutbox) {
  TestService svc;
  auto port = svc.port();
  register_user(port, "e@example.org", "user_e");
  // A session opened before the reset, kept to show further down that the reset ends it.
  auto before = login(port, "e@example.org");
  EXPECT_EQ(post(port, "/v1/auth/request-pw-change", {{"email", "nobody@example.org"}}).status, 404);
  ASSERT_EQ(post(port, "/v1/auth/request-pw-change", {{"email", "e@example.org"}}).status, 200);
  std::string link = link_in(latest_mail(svc.data_dir()));
  // Checked before token_of, which relies on "token=" being in the link.
  ASSERT_NE(link.find("reset-password?token="), std::string::npos) << link;
  std::string token = token_of(link);

  // A password that is too weak is refused without using up the token, since the next request
  // succeeds with the same one.
  EXPECT_EQ(post(port, "/v1/auth/pw-change", {{"token", token}, {"new_password", "weak"}}).status, 400);
  auto changed = post(port, "/v1/auth/pw-change", {{"token", token}, {"new_password", "N3w!Password99"}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  // This password is strong enough, so the refusal comes from the token having been used.
  auto reused = post(port, "/v1/auth/pw-change", {{"token", token}, {"new_password", "An0ther!Password"}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_TRUE(reused.body_json()["detail"].is_string());
  // The old password and the sessions it opened are gone.
  EXPECT_EQ(http(port, "POST", "/v1/auth/refresh", "", {{"Cookie", before.refresh_cookie}}).status, 401);
  EXPECT_EQ(post(port, "/v1/auth/login", {{"email", "e@example.org"}, {"password", "Str0ng!Password"}}).status, 401);
  EXPECT_NO_THROW(login(port, "e@example.org", "N3w!Password99"));
}

TEST(Recovery, ConfirmationLinkConfirmsAndShowsVerify) {
  TestService svc;
  auto port = svc.port();
  register_user(port, "f@example.org", "user_f");
  auto f = login(port, "f@example.org");
  EXPECT_EQ(f.user["is_confirmed"], false);
  ASSERT_EQ(http(port, "POST", "/v1/auth/send-confirmation", "", bearer(f.access_token)).status, 200);
  std::string link = link_in(latest_mail(svc.data_dir()));
  // Keeps only the path and query, so the link can be opened on the test's own port whatever host
  // it names.
  std::string target = link.substr(link.find("/v1/"));
  auto opened = http(port, "GET", target);
  // A 303 makes the browser load the page with a GET. The address is the configured one and not
  // the port of this test.
  EXPECT_EQ(opened.status, 303);
  EXPECT_EQ(opened.header("location"), "http://127.0.0.1:17800/verify");
  EXPECT_EQ(http(port, "GET", target).status, 400);  // one use
  auto check = http(port, "POST", "/v1/auth/check-session", "", bearer(f.access_token));
  EXPECT_EQ(check.body_json()["user"]["is_confirmed"], true);
  // Asking for another confirmation fails once the address is confirmed.
  EXPECT_EQ(http(port, "POST", "/v1/auth/send-confirmation", "", bearer(f.access_token)).status, 400);
}

TEST(Referrals, ApplyOnceNotOwnNotUnknown) {
  TestService svc;
  auto port = svc.port();
  register_user(port, "g@example.org", "user_g");
  register_user(port, "h@example.org", "user_h");
  auto g = login(port, "g@example.org");
  auto h = login(port, "h@example.org");
  std::string g_code = g.user["referral_code"], h_code = h.user["referral_code"];
  EXPECT_NE(g_code, h_code);
  // Requests are sent as user_h, so g_code belongs to someone else and h_code is the account's
  // own.
  auto apply = [&](const std::string& code) {
    return post(port, "/v1/auth/apply-referral", {{"referral_code", code}}, bearer(h.access_token));
  };
  EXPECT_EQ(apply("ZZZZZZZZ").status, 404);
  EXPECT_EQ(apply(h_code).status, 400);
  // The two refusals before this did not use up the one application an account has, and spaces
  // around the code are ignored.
  EXPECT_EQ(apply("  " + g_code + " ").status, 200);
  // The same valid code now fails because a referral has already been applied.
  EXPECT_EQ(apply(g_code).status, 400);
  // The referrer hears about it.
  auto notes = http(port, "GET", "/v1/notifications/", "", bearer(g.access_token)).body_json();
  EXPECT_NE(notes.dump().find("user_h joined"), std::string::npos) << notes.dump();
}

TEST(Notifications, WelcomeListedAndReadAll) {
  TestService svc;
  auto port = svc.port();
  register_user(port, "i@example.org", "user_i");
  auto i = login(port, "i@example.org");
  auto list = http(port, "GET", "/v1/notifications/", "", bearer(i.access_token)).body_json();
  ASSERT_TRUE(list.is_array());
  // Registration alone leaves a notification. Without this check, the loop after read-all could
  // pass on an empty list.
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["is_read"], false);
  EXPECT_TRUE(list[0]["message"].is_string());
  EXPECT_TRUE(list[0]["created_at"].is_string());
  EXPECT_EQ(http(port, "POST", "/v1/notifications/read-all", "", bearer(i.access_token)).status, 200);
  for (const auto& n : http(port, "GET", "/v1/notifications/", "", bearer(i.access_token)).body_json()) {
    EXPECT_EQ(n["is_read"], true);
  }
  auto balance = http(port, "GET", "/v1/user/balance", "", bearer(i.access_token)).body_json();
  // A new account starts with 10^19 units, which is 10 whole coins at 10^-18 each. The number
  // travels as text because readers that keep numbers as doubles are exact only up to 2^53, about
  // 9 x 10^15.
  EXPECT_EQ(balance, json({{"balance", "10000000000000000000"}, {"blocked", false}}));
}

TEST(GoogleStandIn, ConsentPageCreatesThenSignsIn) {
  TestService svc({.adjust = [](Settings& s) { s.google_stand_in = true; }});
  auto port = svc.port();
  auto page = http(port, "GET", "/v1/auth/google?origin=app%3A%2F%2Fapp");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("value=\"app://app\""), std::string::npos);
  EXPECT_NE(page.header("content-security-policy").find("form-action 'self' app://app"), std::string::npos);
  EXPECT_EQ(http(port, "GET", "/v1/auth/google?origin=http%3A%2F%2Fevil.example").status, 400);
  // The origin is checked again on the post, because the form field can hold something other than
  // what the page put there.
  EXPECT_EQ(http(port, "POST", "/v1/auth/google", "email=x%40example.org&origin=http%3A%2F%2Fevil.example").status,
            400);

  // Mixed case in the address and a full name in one field: the account ends up with the
  // lower-case address and GINA as its first name.
  std::string form = "email=Google.User%40Example.org&name=Gina+Lee&origin=app%3A%2F%2Fapp&ref=";
  auto first = http(port, "POST", "/v1/auth/google", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(first.status, 303) << first.body;
  EXPECT_EQ(first.header("location"), "app://app/auth/google/callback?new=true");
  EXPECT_NE(first.header("set-cookie").find("SameSite=None"), std::string::npos);
  // The redirect carries no token. The page it leads to has only the cookie and trades it for an
  // access token here.
  auto refreshed = http(port, "POST", "/v1/auth/refresh", "", {{"Cookie", cookie_pair(first.header("set-cookie"))}});
  ASSERT_EQ(refreshed.status, 200);
  auto check = http(port, "POST", "/v1/auth/check-session", "",
                    bearer(refreshed.body_json()["access_token"][0].get<std::string>()));
  EXPECT_EQ(check.body_json()["user"]["email"], "google.user@example.org");
  EXPECT_EQ(check.body_json()["user"]["first_name"], "GINA");

  // The same form again finds the account it created, so the callback address no longer says
  // new=true.
  auto again = http(port, "POST", "/v1/auth/google", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(again.header("location"), "app://app/auth/google/callback");
}

TEST(GoogleStandIn, OffUnlessEnabled) {
  TestService svc({.seed = true});
  auto port = svc.port();
  // A request that does not ask for HTML gets the refusal as JSON.
  auto json_answer = http(port, "GET", "/v1/auth/google?origin=app%3A%2F%2Fapp");
  EXPECT_EQ(json_answer.status, 404);
  EXPECT_NE(json_answer.body_json()["detail"].get<std::string>().find("not enabled"), std::string::npos)
      << json_answer.body;
  // The client navigates there, so a browser gets a page that says so.
  auto page = http(port, "GET", "/v1/auth/google", "", {{"Accept", "text/html,application/xhtml+xml"}});
  EXPECT_EQ(page.status, 404);
  EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("not enabled"), std::string::npos);
  // The address belongs to a seeded account, so only the disabled feature stands in the way. The
  // post is closed as well as the page, and no cookie is set.
  auto posted = http(port, "POST", "/v1/auth/google", "email=listener%40brennavox.local&origin=app%3A%2F%2Fapp",
                     {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(posted.status, 404);
  EXPECT_EQ(posted.header("set-cookie"), "");
}

TEST(GoogleStandIn, NeverSignsInTheAdministrator) {
  TestService svc({.seed = true, .adjust = [](Settings& s) { s.google_stand_in = true; }});
  auto port = svc.port();
  // The address is encoded so that its @ and the trailing space in the second case arrive intact
  // in the form body.
  const auto form = [](const std::string& email) {
    return "email=" + url_encode(email) + "&name=&origin=app%3A%2F%2Fapp&ref=";
  };
  // The second spelling has capitals and a trailing space. It would slip past a check that
  // compared the text as typed and still reach the same account once normalised.
  for (const std::string& email : {std::string("admin@brennavox.local"), std::string("ADMIN@brennavox.local ")}) {
    auto r =
        http(port, "POST", "/v1/auth/google", form(email), {{"Content-Type", "application/x-www-form-urlencoded"}});
    // Apart from the status, neither a cookie nor a redirect may be sent, as either could let the
    // sign-in go on.
    EXPECT_EQ(r.status, 403) << email;
    EXPECT_EQ(r.header("set-cookie"), "") << email;
    EXPECT_EQ(r.header("location"), "") << email;
    EXPECT_NE(r.body.find("class=\"err\""), std::string::npos) << r.body;
  }
  // Other accounts still can, for the local demo.
  auto listener = http(port, "POST", "/v1/auth/google", form("listener@brennavox.local"),
                       {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(listener.status, 303);
  EXPECT_NE(listener.header("set-cookie"), "");
}

TEST(ChallengeStandIn, TokensProveOneActionOnceForAnAcceptedKey) {
  TestService svc({.adjust = [](Settings& s) { s.recaptcha_site_keys = {"site-key-a"}; }});
  auto port = svc.port();
  auto script = http(port, "GET", "/recaptcha/enterprise.js?render=site-key-a");
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.body.find("enterprise"), std::string::npos);
  EXPECT_NE(script.body.find("\"site-key-a\""), std::string::npos);  // the key it was loaded for
  // Asks for a token the way a page would; the key defaults to the accepted one.
  auto issue = [&](const std::string& action, const std::string& key = "site-key-a") {
    return post(port, "/recaptcha/token", {{"site_key", key}, {"action", action}})
        .body_json()["token"]
        .get<std::string>();
  };
  // A token is also issued for site-key-b, which is not accepted. The refusal comes only when it
  // is verified.
  std::string vote = issue("vote"), other = issue("vote"), foreign = issue("vote", "site-key-b");
  // Made from a token that has not been used, so its refusal below is due to the changed character
  // and not to a replay.
  std::string forged = other;
  forged.back() = forged.back() == 'x' ? 'y' : 'x';
  svc.on_loop([&] {
    // A check for the wrong action does not use the token up: the next line accepts it once, and
    // the line after refuses it.
    EXPECT_FALSE(verify_recaptcha(svc.app().accounts(), vote, "send_support_message"));  // another action
    EXPECT_TRUE(verify_recaptcha(svc.app().accounts(), vote, "vote"));
    EXPECT_FALSE(verify_recaptcha(svc.app().accounts(), vote, "vote"));  // replayed
    EXPECT_FALSE(verify_recaptcha(svc.app().accounts(), forged, "vote"));
    EXPECT_FALSE(
        verify_recaptcha(svc.app().accounts(), foreign, "vote"));  // minted for a key the service does not accept
    EXPECT_FALSE(verify_recaptcha(svc.app().accounts(), "", "vote"));
  });
  // A page that loaded the script for one key gets no token for another.
  auto mixed =
      post(port, "/recaptcha/token", {{"site_key", "site-key-a"}, {"action", "vote"}, {"render", "site-key-b"}});
  EXPECT_EQ(mixed.status, 400);
}

// The service's own port: a port only the end of a closed or outgoing connection holds (no listener)
// is waited for, as such ends go away by themselves; one another program listens on fails at once.
TEST(ServicePort, WaitsForAPortHeldWithoutAListenerAndRefusesAListenedOne) {
  TestService svc;
  // Bound without listening and without address reuse: what a connection's end in TIME_WAIT is to a
  // new listener.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // The address starts zeroed, so the port is 0 and the system picks a free one. getsockname below
  // reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  const int held = ntohs(addr.sin_port);

  // Frees the port after half a second, while the main thread is already waiting in listen with up
  // to 20 seconds to spare.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::close(holder);
  });
  HttpServer waiting(svc.app());
  int got = 0;
  // An EXPECT and not an ASSERT: the test must reach the join below even if listen throws, because
  // destroying a thread that was not joined ends the program.
  EXPECT_NO_THROW(got = waiting.listen("127.0.0.1", held, std::chrono::seconds(20)));
  release.join();
  EXPECT_EQ(got, held);

  HttpServer refused(svc.app());
  const auto started = std::chrono::steady_clock::now();
  // The test service is listening on this port, so waiting would not help.
  EXPECT_THROW(refused.listen("127.0.0.1", svc.port(), std::chrono::seconds(60)), std::exception);
  // The call was allowed 60 seconds. Ending in under 30 shows that it gave up early and did not
  // run into its time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}
