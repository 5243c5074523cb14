// The public pages' calls against a real service: the blog and its administration, the support
// message drop and the installer download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pages/pages.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

// The order of the members matters: port and password are read from svc, which must be built
// first.
struct Site {
  TestService svc;
  unsigned short port = svc.port();
  std::string password = svc.app().settings().blog_password;

  // Options given by a test replace this default as a whole, so a test that adjusts a setting also
  // has to say whether it wants the seed.
  explicit Site(const TestOptions& options = {.seed = true}) : svc(options) {}

  // An empty `given` means the configured password, so this helper cannot send an empty one. A
  // null body is sent as no body at all, without a content type, which suits GET and DELETE.
  HttpResult admin(const std::string& method, const std::string& target, const json& body = nullptr,
                   const std::string& given = "") {
    std::map<std::string, std::string> headers{{"X-Blog-Admin-Password", given.empty() ? password : given}};
    if (body.is_null()) return http(port, method, target, "", headers);
    headers["Content-Type"] = "application/json";
    return http(port, method, target, body.dump(), headers);
  }
  // The token is bound to the action named here. Asking for "vote" and using it for a support
  // message is how the tests below get a genuine proof of the wrong thing.
  std::string captcha(const std::string& action) {
    // Minted for a key the stand-in accepts (the support form's).
    const std::string key = Settings{}.recaptcha_site_keys.back();
    return post(port, "/recaptcha/token", {{"site_key", key}, {"action", action}}).body_json()["token"];
  }
  // The same action goes into the token and the header, so the two agree. A test that needs them
  // to disagree has to build the request itself.
  HttpResult support(const json& body, const std::string& action = "send_support_message") {
    return post(port, "/v1/support/send-message", body,
                {{"X-Recaptcha-Token", captcha(action)}, {"X-Recaptcha-Action", action}});
  }
};

// Title and body are derived from the slug, so a test can predict them: the excerpt of
// draft("launch-day") is its body without tags, "Body of launch-day".
json draft(const std::string& slug, bool published = true) {
  return {{"title", "Title " + slug},
          {"slug", slug},
          {"html_body", "<p>Body of <b>" + slug + "</b></p>"},
          {"published", published}};
}

// The outbox folder must exist already, as directory_iterator throws on a missing one.
size_t outbox_size(const Site& site) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(site.svc.data_dir() / "data" / "outbox"))
    ++n;
  return n;
}

}  // namespace

TEST(PagesText, SlugsExcerptsAndLengths) {
  for (const char* ok : {"hello-world-2026", "a", "under_score", "caf\xC3\xA9", "\xD0\xBC\xD0\xB8\xD1\x80"}) {
    EXPECT_TRUE(valid_slug(ok)) << ok;
  }
  // "admin" is refused although its letters are fine: it is already taken by the address
  // /v1/blog/admin/all. The lone \xC3 is the first half of a two-byte character and so not valid
  // UTF-8, unlike the complete non-ASCII slugs accepted above.
  for (const char* bad : {"", "admin", "Upper", "two words", "a/b", "a?b", "a#b", "a%2Fb", "\xC3", "dot.dot"}) {
    EXPECT_FALSE(valid_slug(bad)) << bad;
  }
  EXPECT_FALSE(valid_slug(std::string(121, 'a')));

  // The end of a heading or paragraph separates words, entities are decoded, and a line break with
  // spaces shrinks to one space. In the next case the inline tags leave no gap, so "terms" and
  // "vote" stay joined to their punctuation.
  EXPECT_EQ(excerpt_of("<h2>Hi</h2><p>Tom &amp; Jerry\n  <i>run</i></p>"), "Hi Tom & Jerry run");
  EXPECT_EQ(excerpt_of("<p>Read the <a href=\"/t\">terms</a>. Then <b>vote</b>!</p>"), "Read the terms. Then vote!");
  // What script and style elements hold is not text a reader sees (any case, with attributes, or unclosed).
  EXPECT_EQ(excerpt_of("<STYLE type=\"text/css\">body{color:red}</style><p>Shown</p><script>alert(1)</SCRIPT> too"),
            "Shown too");
  // Only the exact element name counts: "scripted" begins with "script", yet its words are kept.
  EXPECT_EQ(excerpt_of("<p>Kept <scripted>words</scripted></p><script>never"), "Kept words");
  std::string long_text = "<p>";
  // Each round adds 6 characters in 7 bytes, 360 characters in all. A cut counted in bytes could
  // split the two-byte \xC3\xA9, which is why the result must still be valid UTF-8.
  for (int i = 0; i < 60; ++i) long_text += "word\xC3\xA9 ";
  std::string cut = excerpt_of(long_text + "</p>", 40);
  // The limit of 40 applies to the text, and the ellipsis may add one character, hence 41. That
  // ellipsis takes three bytes, which is what the next check takes off the end.
  EXPECT_LE(*utf8_length(cut), 41u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_TRUE(utf8_length(cut).has_value()) << "cut inside a character";

  EXPECT_EQ(utf8_length("abc"), 3u);
  // Seven bytes, three for the first character and four for the second, count as two.
  EXPECT_EQ(utf8_length("\xE2\x82\xAC\xF0\x9F\x8E\xB5"), 2u);  // euro sign, musical note
  EXPECT_FALSE(utf8_length("\xE2\x82").has_value());
  EXPECT_FALSE(utf8_length("\xFF").has_value());
}

// The seed holds seven published posts and a page takes six, so there are two pages and the second
// has one post.
TEST(Blog, PublicListPagesPublishedPostsAndHidesDrafts) {
  Site s;
  auto first = http(s.port, "GET", "/v1/blog?page=1").body_json();
  ASSERT_EQ(first["posts"].size(), 6u);
  EXPECT_EQ(first["page"], 1);
  EXPECT_EQ(first["total_pages"], 2);
  EXPECT_FALSE(first["posts"][0].contains("html_body")) << "the list carries excerpts only";
  EXPECT_FALSE(first["posts"][0]["excerpt"].get<std::string>().empty());
  auto second = http(s.port, "GET", "/v1/blog?page=2").body_json();
  ASSERT_EQ(second["posts"].size(), 1u);
  EXPECT_EQ(second["posts"][0]["slug"], "first-post") << "newest first: the first post is last";
  // A page past the end is a valid question with an empty answer, whereas the values below are not
  // page numbers at all. The last of them does not fit in 32 bits and must be refused, not wrapped
  // round to some other page.
  EXPECT_TRUE(http(s.port, "GET", "/v1/blog?page=3").body_json()["posts"].empty());
  for (const char* bad : {"0", "-1", "x", "99999999999"}) {
    EXPECT_EQ(http(s.port, "GET", std::string("/v1/blog?page=") + bad).status, 422) << bad;
  }

  auto article = http(s.port, "GET", "/v1/blog/first-post");
  ASSERT_EQ(article.status, 200);
  EXPECT_NE(article.body_json()["html_body"].get<std::string>().find("<h2>How it works</h2>"), std::string::npos);

  // The draft is the eighth post, yet the public total stays at seven. Its address answers 404 to
  // the public and 200 to a call that carries the password.
  ASSERT_EQ(s.admin("POST", "/v1/blog", draft("secret-plan", false)).status, 201);
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/secret-plan").status, 404);
  EXPECT_EQ(s.admin("GET", "/v1/blog/secret-plan").status, 200) << "the editor loads drafts";
  EXPECT_EQ(http(s.port, "GET", "/v1/blog").body_json()["total"], 7);
}

TEST(Blog, AdministrationNeedsThePasswordAndKeepsSlugsUnique) {
  Site s;
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/admin/all").status, 401);
  auto wrong = s.admin("GET", "/v1/blog/admin/all", nullptr, "not-it");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body_json()["detail"], "Wrong password");
  EXPECT_EQ(s.admin("POST", "/v1/blog", draft("sneaky"), "not-it").status, 401);
  EXPECT_EQ(s.admin("DELETE", "/v1/blog/first-post", nullptr, "not-it").status, 401);
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/first-post").status, 200) << "a refused delete deletes nothing";

  auto all = s.admin("GET", "/v1/blog/admin/all");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body_json().size(), 7u);

  auto created = s.admin("POST", "/v1/blog", draft("launch-day"));
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.body_json()["excerpt"], "Body of launch-day");
  EXPECT_EQ(s.admin("POST", "/v1/blog", draft("launch-day")).status, 409);

  // A bad slug is told apart from one already in use: 422 here, 409 for the duplicate above.
  for (const char* bad : {"", "   ", "admin", "Has Caps", "a/b"}) {
    auto r = s.admin("POST", "/v1/blog", draft(bad));
    EXPECT_EQ(r.status, 422) << "slug '" << bad << "': " << r.body;
  }
  json untitled = draft("untitled");
  untitled["title"] = "  ";
  EXPECT_EQ(s.admin("POST", "/v1/blog", untitled).status, 422);
  // A missing flag is an error and not a silent default, so a post cannot go public or stay hidden
  // by omission.
  json unpublished = draft("no-flag");
  unpublished.erase("published");
  EXPECT_EQ(s.admin("POST", "/v1/blog", unpublished).status, 422);
  // This goes past the admin helper, which can only send well-formed JSON. Text that does not
  // parse gives 400, while parsed JSON with bad fields gives 422.
  EXPECT_EQ(http(s.port, "POST", "/v1/blog", "{not json",
                 {{"X-Blog-Admin-Password", s.password}, {"Content-Type", "application/json"}})
                .status,
            400);

  // A slug outside ASCII travels percent-encoded and comes back decoded.
  ASSERT_EQ(s.admin("POST", "/v1/blog", draft("caf\xC3\xA9-\xD0\xBC\xD0\xB8\xD1\x80")).status, 201);
  auto encoded = http(s.port, "GET", "/v1/blog/caf%C3%A9-%D0%BC%D0%B8%D1%80");
  ASSERT_EQ(encoded.status, 200) << encoded.body;
  EXPECT_EQ(encoded.body_json()["slug"], "caf\xC3\xA9-\xD0\xBC\xD0\xB8\xD1\x80");

  // Update may rename; it may not take another post's slug.
  json renamed = draft("launch-night");
  renamed["title"] = "Launch night";
  auto updated = s.admin("PUT", "/v1/blog/launch-day", renamed);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.body_json()["title"], "Launch night");
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/launch-day").status, 404);
  EXPECT_EQ(s.admin("PUT", "/v1/blog/launch-night", draft("first-post")).status, 409);
  EXPECT_EQ(s.admin("PUT", "/v1/blog/no-such-post", draft("whatever")).status, 404);

  EXPECT_EQ(s.admin("DELETE", "/v1/blog/launch-night").status, 200);
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/launch-night").status, 404);
  EXPECT_EQ(s.admin("DELETE", "/v1/blog/launch-night").status, 404);
}

TEST(Blog, PasswordGuessesAreRateLimitedAndPreflightAllowsTheHeader) {
  Site s({.seed = true, .adjust = [](Settings& set) { set.login_attempts = 3; }});
  // With login_attempts at 3, three wrong guesses are answered 401 and the fourth 429. From then
  // on the right password is turned away too, so a guesser cannot learn that it was right.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.admin("GET", "/v1/blog/admin/all", nullptr, "guess").status, 401);
  EXPECT_EQ(s.admin("GET", "/v1/blog/admin/all", nullptr, "guess").status, 429);
  EXPECT_EQ(s.admin("GET", "/v1/blog/admin/all").status, 429) << "blocked even with the right password";
  EXPECT_EQ(http(s.port, "GET", "/v1/blog").status, 200) << "the public list stays open";

  // A browser asks this before it sends a request with a custom header from another origin, and
  // blocks the call if the header is not listed in the answer.
  auto preflight = http(s.port, "OPTIONS", "/v1/blog", "",
                        {{"Origin", "app://app"},
                         {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "x-blog-admin-password,content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.header("access-control-allow-headers").find("X-Blog-Admin-Password"), std::string::npos);
}

// The password check is as costly as a hash and goes to the worker pool, never the event loop: with no
// room on the pool every call that checks it answers 503, while what needs no password is served.
TEST(Blog, ThePasswordIsCheckedOnTheWorkerPool) {
  Site s({.seed = true, .adjust = [](Settings& set) { set.work_queue = 0; }});
  struct Call {
    const char* method;
    const char* target;
    json body;
  };
  // Reading first-post is in the list because a password sent along is checked even for a public
  // post. The same address without the header is served below.
  for (const auto& call :
       {Call{"GET", "/v1/blog/admin/all", nullptr}, Call{"GET", "/v1/blog/first-post", nullptr},
        Call{"POST", "/v1/blog", draft("busy-post")}, Call{"PUT", "/v1/blog/first-post", draft("first-post")},
        Call{"DELETE", "/v1/blog/first-post", nullptr}}) {
    EXPECT_EQ(s.admin(call.method, call.target, call.body).status, 503) << call.method << " " << call.target;
  }
  EXPECT_EQ(http(s.port, "GET", "/v1/blog/first-post").status, 200) << "still there, and public";
  EXPECT_EQ(http(s.port, "GET", "/v1/blog").status, 200);
}

TEST(Blog, AHashedPasswordSettingIsUsedAsGiven) {
  std::string hash = hash_password("Hashed-secret-1");
  // Both settings are filled in to show which one wins: the plain password is refused and the one
  // behind the hash is accepted.
  Site s({.seed = false, .adjust = [hash](Settings& set) {
            set.blog_password_hash = hash;
            set.blog_password = "plain-is-ignored";
          }});
  EXPECT_EQ(s.admin("GET", "/v1/blog/admin/all", nullptr, "plain-is-ignored").status, 401);
  auto ok = s.admin("GET", "/v1/blog/admin/all", nullptr, "Hashed-secret-1");
  ASSERT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body_json().empty()) << "nothing seeded without the demo seed";
}

TEST(Support, MessagesNeedTheProofAndValidFieldsAndLandInTheOutbox) {
  // The limit of 3 counts accepted messages. Three calls fail on their proof and seven on their
  // fields, and still three messages go through before the fourth is answered 429.
  Site s({.seed = false, .adjust = [](Settings& set) { set.support_limit = 3; }});
  json message{{"email", "fan@example.com"}, {"subject", "Cannot play"}, {"content", "It stops after a second."}};

  EXPECT_EQ(post(s.port, "/v1/support/send-message", message).status, 403) << "no proof";
  EXPECT_EQ(s.support(message, "vote").status, 403) << "a proof for another action";
  EXPECT_EQ(post(s.port, "/v1/support/send-message", message,
                 {{"X-Recaptcha-Token", s.captcha("vote")}, {"X-Recaptcha-Action", "send_support_message"}})
                .status,
            403)
      << "the header names the action, the token proves another";
  size_t before = outbox_size(s);

  // The line breaks in the last two rows would end the Subject or From line of the mail and begin
  // a header of the sender's choosing, such as Bcc. The 501 characters are one more than allowed.
  struct Bad {
    const char* field;
    std::string value;
  } bad[] = {{"subject", "   "},
             {"email", ""},
             {"email", "not-an-address"},
             {"content", " \n "},
             {"content", std::string(501, 'x')},
             {"subject", "Hi\r\nBcc: everyone@example.com"},
             {"email", "a@example.com\nX: y"}};
  for (const auto& b : bad) {
    json body = message;
    // One field is replaced and the others stay valid, so the 422 can be put down to that field.
    body[b.field] = b.value;
    auto r = s.support(body);
    EXPECT_EQ(r.status, 422) << b.field << ": " << r.body;
  }
  EXPECT_EQ(outbox_size(s), before) << "refused messages write nothing";

  // 500 characters that take more than 500 bytes are still 500 characters.
  std::string notes;
  // Each round adds two characters in six bytes, so 250 rounds make exactly 500 characters in 1500
  // bytes. A limit counted in bytes would refuse this message.
  for (int i = 0; i < 250; ++i) notes += "\xC3\xA9\xF0\x9F\x8E\xB5";
  json full = message;
  full["content"] = notes;
  auto sent = s.support(full);
  ASSERT_EQ(sent.status, 200) << sent.body;
  std::string mail = latest_mail(s.svc.data_dir());
  EXPECT_NE(mail.find("To: support@brennavox.local"), std::string::npos);
  EXPECT_NE(mail.find("Subject: Support: Cannot play"), std::string::npos);
  EXPECT_NE(mail.find("From: fan@example.com"), std::string::npos);
  EXPECT_NE(mail.find(notes), std::string::npos);

  EXPECT_EQ(s.support(message).status, 200);
  EXPECT_EQ(s.support(message).status, 200);
  auto limited = s.support(message);
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body_json()["detail"].get<std::string>().find("wait"), std::string::npos);
  // The three accepted messages each left one file, and the one over the limit left none.
  EXPECT_EQ(outbox_size(s), before + 3);
}

TEST(Downloads, TheInstallerIsServedFromTheConfiguredFileOrAClear404) {
  {
    Site none({.seed = false});
    auto r = http(none.port, "GET", "/cdn/downloads/brennavox-setup.exe");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body_json()["detail"], "No installer is configured on this service.");
  }
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  auto dir = std::filesystem::temp_directory_path() / ("bvx-installer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "setup-1.2.3.exe";
  // The length is given because the text contains a zero byte: without it the string would end
  // after three of its 19 bytes. The comparison below therefore also shows that binary content
  // arrives whole.
  std::ofstream(file, std::ios::binary) << std::string("MZ\x90\0installer-bytes", 19);
  {
    Site site({.seed = false, .adjust = [file](Settings& set) { set.installer = file.string(); }});
    auto r = http(site.port, "GET", "/cdn/downloads/brennavox-setup.exe");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("MZ\x90\0installer-bytes", 19));
    // The download name is fixed and does not reveal the configured file's own, setup-1.2.3.exe.
    EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"brennavox-setup.exe\"");
    EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    // The file disappears while the service is running, so it has to be looked for at each request
    // and not just at start. The message differs from the one for no setting, which tells an
    // operator which of the two it is.
    std::filesystem::remove(file);
    auto gone = http(site.port, "GET", "/cdn/downloads/brennavox-setup.exe");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body_json()["detail"], "The configured installer file is missing.");
  }
  std::filesystem::remove_all(dir);
}
