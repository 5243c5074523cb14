// Two-factor authentication, the profile calls and account deletion against a real service.
#include <gtest/gtest.h>

#include <fstream>

#include "core/process.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;

namespace {

// Tests two-factor authentication, profile edits, avatars and account deletion against a running
// service. Each test starts its own TestService, signs up an account with signed_up and sends its
// token through auth(). Most checks go over HTTP; those that need a chosen time, the database or
// the service's own objects run inside svc.on_loop and hand results out through captured
// variables. user_of asks the service again after a change, so a test sees what was stored and not
// what login returned.
std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Pairs a login with the numeric id that the direct store and two-factor calls need. The id is 0
// until signed_up fills it from the session's user.
struct Account {
  SignedIn session;
  long long id = 0;
  std::map<std::string, std::string> auth() const { return bearer(session.access_token); }
};

// Derives the address from the name, so names must differ within one service and also meet the
// user name rule.
Account signed_up(TestService& svc, const std::string& name) {
  register_user(svc.port(), name + "@example.org", name);
  Account a{login(svc.port(), name + "@example.org")};
  a.id = a.session.user["user_id"].get<long long>();
  return a;
}

// Returns the user as the service reports it now; a.session.user remains the snapshot taken at
// login.
json user_of(TestService& svc, const Account& a) {
  return http(svc.port(), "POST", "/v1/auth/check-session", "", a.auth()).body_json()["user"];
}

// Builds the multipart body by hand. Each delimiter is two dashes plus the boundary named in the
// header, and the last one ends in two more. The file name and type claim a PNG whatever the
// content is, so tests with other content show that the service judges the bytes and not the
// claim.
HttpResult upload(TestService& svc, const Account& a, const std::string& content) {
  std::string body =
      "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"me.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      content + "\r\n--B0und--\r\n";
  auto headers = a.auth();
  headers["Content-Type"] = "multipart/form-data; boundary=B0und";
  return http(svc.port(), "POST", "/v1/user/change-avatar", body, headers);
}

}  // namespace

TEST(TwoFactor, CodesWithinOneStepAreAcceptedOnceEach) {
  TestService svc;
  Account a = signed_up(svc, "stepper");
  // 1,900,000,000 leaves 10 when divided by 30, so the step begins at 1,899,999,990 and t falls 10
  // seconds into it. Offsets of 30 seconds then move by exactly one step.
  const long long t = 1'900'000'000 - 1'900'000'000 % 30 + 10;  // inside a step, away from its edges
  svc.on_loop([&] {
    TwoFactor& tf = svc.app().twofactor();
    std::string secret = tf.create(a.id).secret;
    EXPECT_EQ(secret.size(), 32u);  // 160 bits in base32
    struct Step {
      int offset;  // seconds from t of the code's own time
      CodeCheck expected;
    };
    // In order: each accepted code moves the mark, so an earlier step is refused afterwards.
    const Step steps[] = {
        {-60, CodeCheck::Invalid},  {60, CodeCheck::Invalid},  {-30, CodeCheck::Accepted},
        {-30, CodeCheck::Replayed}, {0, CodeCheck::Accepted},  {0, CodeCheck::Replayed},
        {-30, CodeCheck::Replayed}, {30, CodeCheck::Accepted}, {30, CodeCheck::Replayed},
    };
    // With t in step n, offsets of -60 and 60 fall in n-2 and n+2, outside the tolerance of one
    // step. The code for n-1 is accepted, then the one for n; after that n-1 is a replay, while
    // n+1 is still open. The argument `true` selects the pending secret, as the account has not
    // activated one.
    for (const auto& s : steps) {
      EXPECT_EQ(tf.use_code(a.id, totp_code(secret, t + s.offset), true, t), s.expected) << "offset " << s.offset;
    }
    // Six characters, but not six digits: this is an invalid code, not a replay.
    EXPECT_EQ(tf.use_code(a.id, "12345a", true, t), CodeCheck::Invalid);
    // The pending secret is not the active one until activation.
    EXPECT_EQ(tf.use_code(a.id, totp_code(secret, t + 60), false, t + 60), CodeCheck::NoSecret);
  });
}

TEST(TwoFactor, CreateActivateDeactivateOverHttp) {
  TestService svc;
  Account a = signed_up(svc, "guarded");
  auto port = svc.port();
  // Asks the service on each call, so the same lambda shows the state before and after a change.
  auto active = [&] { return http(port, "GET", "/v1/twofactorauth/is-active", "", a.auth()).body_json()["isActive"]; };
  EXPECT_EQ(active(), false);

  // Only the last secret created counts.
  std::string first = http(port, "POST", "/v1/twofactorauth/create", "", a.auth()).body_json()["secret_key"];
  auto created = http(port, "POST", "/v1/twofactorauth/create", "", a.auth());
  ASSERT_EQ(created.status, 200) << created.body;
  std::string secret = created.body_json()["secret_key"];
  json codes = created.body_json()["recovery_codes"];
  ASSERT_EQ(codes.size(), 10u);
  EXPECT_NE(first, secret);
  // The code is correct for the first secret, which the second create replaced, so it counts as a
  // wrong code.
  EXPECT_EQ(post(port, "/v1/twofactorauth/activate", {{"otp_code", totp_code(first, unix_now())}}, a.auth()).status,
            400);
  // A number instead of text is a malformed request, answered 422, whereas a wrong code gets 400.
  EXPECT_EQ(post(port, "/v1/twofactorauth/activate", {{"otp_code", 123456}}, a.auth()).status, 422);

  // Kept in a variable because the same code is sent again below to show that activation used it
  // up.
  std::string code = totp_code(secret, unix_now());
  auto activated = post(port, "/v1/twofactorauth/activate", {{"otp_code", code}}, a.auth());
  ASSERT_EQ(activated.status, 200) << activated.body;
  EXPECT_EQ(activated.body_json()["success"], true);
  EXPECT_EQ(active(), true);
  EXPECT_EQ(user_of(svc, a)["is_twofactor_active"], true);

  // No new secret while active: it would move the second factor to another device unnoticed.
  EXPECT_EQ(http(port, "POST", "/v1/twofactorauth/create", "", a.auth()).status, 409);

  // Neither the secret nor the recovery codes are stored as they are.
  svc.on_loop([&] {
    Db& db = svc.app().db();
    // The stored value is searched for the readable secret, so the check holds whatever the sealed
    // form looks like.
    std::string sealed = as_text(db.query("SELECT sealed_secret FROM twofactor WHERE user_id = ?", {a.id})[0][0]);
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    for (const auto& r : db.query("SELECT code_hash FROM recovery_codes WHERE user_id = ?", {a.id})) {
      for (const auto& c : codes) EXPECT_EQ(as_text(r[0]).find(c.get<std::string>()), std::string::npos);
    }
  });

  // The activation code cannot be used again; a wrong recovery word is refused.
  auto replayed = post(port, "/v1/twofactorauth/deactivate", {{"otp_code", code}, {"recovery_word", ""}}, a.auth());
  EXPECT_EQ(replayed.status, 400);
  EXPECT_NE(replayed.body_json()["detail"].get<std::string>().find("already been used"), std::string::npos);
  EXPECT_EQ(
      post(port, "/v1/twofactorauth/deactivate", {{"otp_code", ""}, {"recovery_word", "aaaaa-aaaaa"}}, a.auth()).status,
      400);
  EXPECT_EQ(active(), true);

  // Activation used the code of the current step, so deactivation needs one from a later step. The
  // code for 30 seconds ahead is the next step's and still within tolerance: if activation took
  // step n, this one is n+1. Should the clock have moved on by a step in between, it is n+2
  // against a current step of n+1, which is accepted too.
  auto off = post(port, "/v1/twofactorauth/deactivate",
                  {{"otp_code", totp_code(secret, unix_now() + 30)}, {"recovery_word", ""}}, a.auth());
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(active(), false);
  EXPECT_EQ(user_of(svc, a)["is_twofactor_active"], false);
}

TEST(TwoFactor, RecoveryCodesWorkOnceAndDieWithTheirSecret) {
  TestService svc;
  Account a = signed_up(svc, "recoverer");
  svc.on_loop([&] {
    TwoFactor& tf = svc.app().twofactor();
    auto created = tf.create(a.id);
    EXPECT_FALSE(tf.use_recovery_code(a.id, created.recovery_codes[0]));  // not active yet
    tf.set_active(a.id);
    std::string typed = created.recovery_codes[0];
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (auto& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(tf.use_recovery_code(a.id, " " + typed + " "));  // case and spaces do not matter
    // The code as originally printed counts as the one already typed in capitals, so it is used up
    // in either spelling.
    EXPECT_FALSE(tf.use_recovery_code(a.id, created.recovery_codes[0]));
    EXPECT_TRUE(tf.use_recovery_code(a.id, created.recovery_codes[1]));
    // Removing and creating again replaces the whole set. Code 2 of the old set was not used
    // before, so its refusal below can only come from the replacement.
    tf.remove(a.id);
    tf.create(a.id);
    tf.set_active(a.id);
    EXPECT_FALSE(tf.use_recovery_code(a.id, created.recovery_codes[2]));  // from the earlier set
  });
  // Over HTTP a recovery code switches the second factor off.
  svc.on_loop([&] { svc.app().twofactor().remove(a.id); });
  auto created = http(svc.port(), "POST", "/v1/twofactorauth/create", "", a.auth()).body_json();
  ASSERT_EQ(post(svc.port(), "/v1/twofactorauth/activate", {{"otp_code", totp_code(created["secret_key"], unix_now())}},
                 a.auth())
                .status,
            200);
  // An empty otp_code next to a recovery word selects the recovery path; an unused code is enough
  // to switch off.
  auto off = post(svc.port(), "/v1/twofactorauth/deactivate",
                  {{"otp_code", ""}, {"recovery_word", created["recovery_codes"][3]}}, a.auth());
  EXPECT_EQ(off.status, 200) << off.body;
}

TEST(Profile, UpdatesAreCheckedAndClearedFieldsSavedEmpty) {
  TestService svc;
  Account a = signed_up(svc, "profiled");
  auto patch = [&](const json& body) { return http(svc.port(), "PATCH", "/v1/user/profile", body.dump(), a.auth()); };
  // The name is sent with spaces around it and the gender in capitals; the checks below expect the
  // trimmed and lower-case forms.
  ASSERT_EQ(patch({{"first_name", "  Ann "},
                   {"last_name", "Lee"},
                   {"gender", "FEMALE"},
                   {"country_id", 826},
                   {"day_of_birth", "1990-01-05"}})
                .status,
            200);
  json user = user_of(svc, a);
  EXPECT_EQ(user["first_name"], "Ann");
  EXPECT_EQ(user["gender"], "female");
  EXPECT_EQ(user["country_id"], 826);
  EXPECT_EQ(user["day_of_birth"], "1990-01-05");

  struct Case {
    const char* name;
    json body;
    int status;
  };
  // The rows with a bad date, gender or country also carry the valid name "Zed". If the service
  // wrote fields one by one before finding the bad one, the name would change, which the check
  // after the loop would show.
  const Case refused[] = {
      {"too young", {{"first_name", "Zed"}, {"day_of_birth", "2024-01-01"}}, 422},
      {"not a date", {{"first_name", "Zed"}, {"day_of_birth", "Jan 5, 1990"}}, 422},
      {"unknown gender", {{"first_name", "Zed"}, {"gender", "robot"}}, 422},
      {"unknown country", {{"first_name", "Zed"}, {"country_id", 99999}}, 422},
      {"country not a number", {{"first_name", "Zed"}, {"country_id", "GB"}}, 422},
      {"name not text", {{"first_name", 5}}, 422},
      {"name too long", {{"first_name", std::string(101, 'x')}}, 422},
  };
  for (const auto& c : refused) EXPECT_EQ(patch(c.body).status, c.status) << c.name;
  EXPECT_EQ(user_of(svc, a)["first_name"], "Ann") << "a refused update wrote something";

  // Cleared fields are saved as empty; fields left out stay.
  ASSERT_EQ(patch({{"last_name", ""}, {"day_of_birth", ""}, {"country_id", nullptr}}).status, 200);
  user = user_of(svc, a);
  EXPECT_EQ(user["last_name"], "");
  EXPECT_TRUE(user["day_of_birth"].is_null());
  EXPECT_TRUE(user["country_id"].is_null());
  EXPECT_EQ(user["first_name"], "Ann");
  EXPECT_EQ(user["gender"], "female");
  // A country number is also taken as decimal text, unlike "GB" above.
  ASSERT_EQ(patch({{"country_id", "840"}}).status, 200);
  EXPECT_EQ(user_of(svc, a)["country_id"], 840);

  // User names: the registration rule, unique without regard to case.
  signed_up(svc, "taken_name");
  auto rename = [&](const std::string& name) {
    return post(svc.port(), "/v1/user/username", {{"username", name}}, a.auth());
  };
  // Refused in turn for being too short, for matching another account's name in different case,
  // and for a space and an exclamation mark.
  EXPECT_EQ(rename("ab").status, 400);
  EXPECT_EQ(rename("TAKEN_name").status, 400);
  EXPECT_EQ(rename("bad name!").status, 400);
  // The spaces are trimmed but the capital letter is kept: uniqueness ignores case, the stored
  // name does not.
  ASSERT_EQ(rename(" Profiled_2 ").status, 200);
  EXPECT_EQ(user_of(svc, a)["username"], "Profiled_2");
}

TEST(Profile, CountriesPreferencesAndAffiliateStatistics) {
  TestService svc;
  Account a = signed_up(svc, "referrer");
  auto countries = http(svc.port(), "GET", "/v1/user/countries", "", a.auth()).body_json();
  // Stops the test on a short or empty list, for which the ordering loop below would pass without
  // comparing anything.
  ASSERT_GT(countries.size(), 240u);
  for (size_t i = 1; i < countries.size(); ++i) EXPECT_LE(countries[i - 1]["name"], countries[i]["name"]);
  auto gb = http(svc.port(), "GET", "/v1/user/countries/826", "", a.auth()).body_json();
  EXPECT_EQ(gb["code"], "GB");
  EXPECT_EQ(gb["name"], "United Kingdom");
  EXPECT_EQ(http(svc.port(), "GET", "/v1/user/countries/1", "", a.auth()).status, 404);
  // A path that is not a number, here with a quote in it, is answered as an unknown country and
  // not as a server error.
  EXPECT_EQ(http(svc.port(), "GET", "/v1/user/countries/x'1", "", a.auth()).status, 404);

  auto prefs = [&] {
    return http(svc.port(), "GET", "/v1/profile/preferences", "", a.auth()).body_json()["streamer_mode"];
  };
  EXPECT_EQ(prefs(), false);
  EXPECT_EQ(http(svc.port(), "PATCH", "/v1/profile/preferences", R"({"streamer_mode":true})", a.auth()).status, 200);
  EXPECT_EQ(prefs(), true);
  // The text "yes" is not taken for true. The value read afterwards is the one saved before.
  EXPECT_EQ(http(svc.port(), "PATCH", "/v1/profile/preferences", R"({"streamer_mode":"yes"})", a.auth()).status, 422);
  EXPECT_EQ(prefs(), true);

  std::string code = a.session.user["referral_code"];
  // The form is posted in full because it has to carry the referral code of the account under
  // test.
  for (const char* name : {"friend_one", "friend_two"}) {
    auto r = post(svc.port(), "/v1/auth/register",
                  {{"email", std::string(name) + "@example.org"},
                   {"password", "Str0ng!Password"},
                   {"username", name},
                   {"first_name", "F"},
                   {"last_name", "L"},
                   {"gender", "PRIVATE"},
                   {"day_of_birth", "1990-01-01"},
                   {"referral_code", code}});
    ASSERT_EQ(r.status, 201) << r.body;
  }
  // Both friends count as referrals, but only the one whose address is confirmed counts as
  // activated: 2 and 1.
  svc.on_loop([&] { svc.app().store().set_confirmed(svc.app().store().user_by_username("friend_two")->id); });
  auto stats = http(svc.port(), "GET", "/v1/profile/affiliate-stats", "", a.auth()).body_json();
  EXPECT_EQ(stats["total_referrals"], 2);
  EXPECT_EQ(stats["activated_referrals"], 1);
}

TEST(Profile, AvatarUploadReplaceAndDelete) {
  TestService svc;
  Account a = signed_up(svc, "pictured");
  // The length of 8 covers the PNG signature. What follows is no real image, so the upload is
  // accepted on its leading bytes alone.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a picture";
  auto up = upload(svc, a, png);
  ASSERT_EQ(up.status, 200) << up.body;
  std::string link = up.body_json()["avatar_url"];
  EXPECT_EQ(user_of(svc, a)["avatar_url"], link);
  // The link is absolute; cutting it at "/static/" leaves a path that can be requested on the
  // test's own port.
  std::string path = link.substr(link.find("/static/"));
  EXPECT_EQ(http(svc.port(), "GET", path).body, png);

  // Sent under the same file name and type as the first picture, so only its leading bytes make it
  // a GIF.
  auto gif = upload(svc, a, "GIF89a and more");
  ASSERT_EQ(gif.status, 200) << gif.body;
  EXPECT_EQ(http(svc.port(), "GET", path).status, 404) << "the replaced picture is left behind";
  // Unknown content is an unsupported type, 415; an empty file is an invalid field, 422. Neither
  // removes the current picture, since the delete below still finds one.
  EXPECT_EQ(upload(svc, a, "just text").status, 415);
  EXPECT_EQ(upload(svc, a, "").status, 422);

  EXPECT_EQ(http(svc.port(), "DELETE", "/v1/user/delete-avatar", "", a.auth()).status, 200);
  EXPECT_TRUE(user_of(svc, a)["avatar_url"].is_null());
  std::string gif_link = gif.body_json()["avatar_url"];
  EXPECT_EQ(http(svc.port(), "GET", gif_link.substr(gif_link.find("/static/"))).status, 404);
  // With no picture left, a second delete answers 404 instead of succeeding silently.
  EXPECT_EQ(http(svc.port(), "DELETE", "/v1/user/delete-avatar", "", a.auth()).status, 404);
}

TEST(Profile, ADeletedAvatarLeavesNoScaledCopy) {
  TestService svc;
  Account a = signed_up(svc, "scaled");
  fs::path made = svc.data_dir() / "avatar.png";
  // Scaling has to decode the picture, so the signature with filler text used above would not do.
  // This needs ImageMagick's convert on the machine.
  ASSERT_EQ(run_quietly({"convert", "-size", "300x300", "xc:teal", made.string()}), 0);
  std::ifstream in(made, std::ios::binary);
  auto up = upload(svc, a, std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(up.status, 200) << up.body;
  std::string link = up.body_json()["avatar_url"];
  std::string path = link.substr(link.find("/static/"));
  // Asking for a width of 64 is what makes the scaled copy that the test then looks for.
  ASSERT_EQ(http(svc.port(), "GET", path + "?w=64").status, 200);
  // The leading slash is dropped because joining an absolute path with `/` discards everything to
  // its left. The copy is kept as picture-copies/64/static/ and so on.
  fs::path copy = svc.data_dir() / "data" / "picture-copies" / "64" / path.substr(1);
  // Without this check, a copy that was never made would let the last expectation pass.
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(http(svc.port(), "DELETE", "/v1/user/delete-avatar", "", a.auth()).status, 200);
  EXPECT_FALSE(fs::exists(copy));
}

TEST(Profile, DeletionIsScheduledCancellableAndCarriedOut) {
  TestService svc;
  Account a = signed_up(svc, "leaver");
  auto state = [&] { return http(svc.port(), "GET", "/v1/user/deletion", "", a.auth()).body_json(); };
  EXPECT_EQ(state()["scheduled"], false);
  auto scheduled = http(svc.port(), "POST", "/v1/user/deletion", "", a.auth()).body_json();
  // Deletion is due 30 days of 86,400 seconds from now, and the answer gives only the date, the
  // first ten characters of the time.
  EXPECT_EQ(scheduled["scheduled_for"], iso_time(unix_now() + 30 * 86400).substr(0, 10));
  EXPECT_EQ(http(svc.port(), "DELETE", "/v1/user/deletion", "", a.auth()).status, 200);
  EXPECT_EQ(state()["scheduled"], false);
  EXPECT_EQ(http(svc.port(), "DELETE", "/v1/user/deletion", "", a.auth()).status, 404);

  // Not yet due: nothing happens. Due: the account is emptied and cannot be opened again.
  http(svc.port(), "POST", "/v1/user/deletion", "", a.auth());
  // Starts at -1 so that the expected 0 has to come from the call itself.
  int carried = -1;
  svc.on_loop([&] { carried = carry_out_deletions(svc.app().accounts()); });
  EXPECT_EQ(carried, 0);
  svc.on_loop([&] {
    // The due time is moved to one second ago instead of waiting 30 days. It is written in the
    // same text form the service uses for times.
    svc.app().db().run("UPDATE account_deletions SET due_at = ? WHERE user_id = ?", {iso_time(unix_now() - 1), a.id});
    carried = carry_out_deletions(svc.app().accounts());
  });
  EXPECT_EQ(carried, 1);
  // The token issued before the deletion stops working as well, not just the password.
  EXPECT_EQ(http(svc.port(), "POST", "/v1/auth/check-session", "", a.auth()).status, 401);
  EXPECT_EQ(
      post(svc.port(), "/v1/auth/login", {{"email", "leaver@example.org"}, {"password", "Str0ng!Password"}}).status,
      401);
  svc.on_loop([&] {
    // The row itself remains after deletion: the user can still be found by id, but the address
    // and the name no longer identify anyone.
    auto user = svc.app().store().user_by_id(a.id);
    EXPECT_EQ(user->email.find("leaver"), std::string::npos);
    EXPECT_EQ(user->first_name, "");
  });
}

TEST(Profile, ReminderGoesToOwnersOfIncompleteArtistsForTheAdministratorOnly) {
  TestService svc({.seed = true});
  auto admin = login(svc.port(), "admin@brennavox.local", "Admin-demo-2026!");
  auto listener = login(svc.port(), "listener@brennavox.local", "Listener-demo-2026!");
  // A signed-in listener gets 403, not 401: the token is good, the role is not.
  EXPECT_EQ(
      http(svc.port(), "POST", "/v1/user/admin/remind-incomplete-artists", "", bearer(listener.access_token)).status,
      403);
  auto none = http(svc.port(), "POST", "/v1/user/admin/remind-incomplete-artists", "", bearer(admin.access_token));
  ASSERT_EQ(none.status, 200) << none.body;
  // The seeded artists are all complete, so nobody is written to. This is the baseline for the
  // count below.
  EXPECT_EQ(none.body_json()["owners_emailed"], 0);
  // Two artists become incomplete at once, so a count of 1 shows that mails are grouped by owner
  // and not sent per artist.
  svc.on_loop(
      [&] { svc.app().db().run("UPDATE artists SET instagram = NULL WHERE id IN (SELECT id FROM artists LIMIT 2)"); });
  auto sent = http(svc.port(), "POST", "/v1/user/admin/remind-incomplete-artists", "", bearer(admin.access_token));
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(sent.body_json()["owners_emailed"], 1);  // the demo creator owns them all: one mail
  std::string mail = latest_mail(svc.data_dir());
  EXPECT_NE(mail.find("creator@brennavox.local"), std::string::npos) << mail;
  EXPECT_NE(mail.find("an Instagram handle"), std::string::npos) << mail;
}

TEST(TwoFactor, WrongCodesAreLimitedPerAccount) {
  // The limit on login attempts also governs two-factor codes; three keeps the loop short.
  TestService svc({.adjust = [](Settings& s) { s.login_attempts = 3; }});
  Account a = signed_up(svc, "guesser");
  std::string secret = http(svc.port(), "POST", "/v1/twofactorauth/create", "", a.auth()).body_json()["secret_key"];
  std::string right = totp_code(secret, unix_now());
  // The wrong code must not be the right one by chance: if the right code is 000000, 111111 is
  // sent instead.
  std::string wrong = right == "000000" ? "111111" : "000000";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(post(svc.port(), "/v1/twofactorauth/activate", {{"otp_code", wrong}}, a.auth()).status, 400);
  }
  // The fourth attempt is refused before its code can help, so the correct code does not activate
  // anything either.
  EXPECT_EQ(post(svc.port(), "/v1/twofactorauth/activate", {{"otp_code", right}}, a.auth()).status, 429);
  EXPECT_EQ(http(svc.port(), "GET", "/v1/twofactorauth/is-active", "", a.auth()).body_json()["isActive"], false);
}
