// The catalogue and library calls against a real service with the demo catalogue (3 tracks).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "listening/catalogue.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

// Builds the header map for one signed-in request. An empty token still yields an Authorization
// header, holding "Bearer " and nothing after it, so a caller that wants a signed-out request
// without the header has to leave this map out.
std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// One seeded service plus two signed-in accounts, built afresh by each test that declares it, so
// likes, renames and charges in one test don't show in the next. Members initialise in declaration
// order: svc must come first, then port, because both logins go over HTTP to that port with
// passwords read from the service's settings.
struct Demo {
  TestService svc{{.seed = true}};
  unsigned short port = svc.port();
  SignedIn listener = login(port, "listener@brennavox.local", svc.app().settings().listener_password);
  SignedIn creator = login(port, "creator@brennavox.local", svc.app().settings().creator_password);

  // Without a token the request carries no Authorization header at all, which is how the tests
  // read as a signed-out visitor.
  HttpResult get(const std::string& target, const std::string& token = "") {
    return http(port, "GET", target, "", token.empty() ? std::map<std::string, std::string>{} : bearer(token));
  }
  // Unlike get(), this sends the Authorization header even for an empty token, which is how the
  // 401 cases are made. The default null body means no payload and no Content-Type.
  HttpResult call(const std::string& method, const std::string& target, const std::string& token,
                  const json& body = nullptr) {
    auto headers = bearer(token);
    // Only a null value counts as "no body". An empty json::object() is not null and goes out as
    // "{}", which the missing-field check on the listening address relies on.
    if (body.is_null()) return http(port, method, target, "", headers);
    headers["Content-Type"] = "application/json";
    return http(port, method, target, body.dump(), headers);
  }
};

// Encodes a single file part. The boundary must be the same string the caller puts in the
// Content-Type header, and the CRLF before the closing boundary belongs to the framing, not to the
// content. The part always declares application/octet-stream and the name pic.bin, so an expected
// image type can't come from either.
std::string multipart(const std::string& boundary, const std::string& field, const std::string& content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"pic.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary +
         "--\r\n";
}

}  // namespace

TEST(Catalogue, SearchPagesAcrossTheFourLists) {
  Demo d;
  struct Case {
    std::string base, key;
    size_t total;  // items matching an empty search in the 3-track demo
  } cases[] = {{"/v1/tracks/", "tracks", 3},
               {"/v1/artists/", "artists", 12},
               {"/v1/albums/", "albums", 20},
               {"/v1/tags/", "tags", 12}};
  for (const auto& c : cases) {
    // Walk every page of two: each item once, hasMore false exactly on the last page.
    std::set<std::string> seen;
    // Rounds up for pages of two: 3 tracks need (3 + 1) / 2 = 2 pages, 12 artists need 13 / 2 = 6.
    size_t pages = (c.total + 1) / 2;
    for (size_t page = 1; page <= pages; ++page) {
      // The artists search is sent with an extra, empty uid parameter, giving
      // "?search=&uid=&page=1&limit=2"; the other three lists go without it.
      std::string sep = c.key == "artists" ? "&uid=&" : "&";
      auto r = d.get(c.base + "?search=" + sep + "page=" + std::to_string(page) + "&limit=2", d.listener.access_token);
      ASSERT_EQ(r.status, 200) << c.base << r.body;
      json j = r.body_json();
      // For 3 tracks, page 1 expects true (1 < 2) and page 2 expects false, though that last page
      // is only half full.
      EXPECT_EQ(j["hasMore"], page < pages) << c.base << " page " << page;
      // Items are keyed by id, or by name where the record has no id. The set drops repeats, so
      // for the even totals, where the pages have exactly enough slots, an overlap between two
      // pages leaves the count below the total.
      for (const auto& item : j[c.key]) seen.insert(item.contains("id") ? item["id"] : item["name"]);
    }
    EXPECT_EQ(seen.size(), c.total) << c.base;
  }
  // Search text reaches the query intact: a "%" or "_" is not a wildcard, "&" and "#" are plain text.
  for (const char* text : {"%25", "_", "%26", "%23", "a%20b%3F"}) {
    // The texts are already percent-encoded where needed: "%25" searches for "%", "%26" for "&"
    // and "a%20b%3F" for "a b?". No demo track matches them, so a "%" or "_" acting as a wildcard
    // would show up as a non-empty list.
    auto r = d.get(std::string("/v1/tracks/?search=") + text + "&page=1&limit=20");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.body_json()["tracks"].empty()) << text;
  }
  // A partial, lower-case text finds the capitalised tag, so matching ignores case and doesn't
  // need the whole name.
  auto tag = d.get("/v1/tags/?search=elec&page=1&limit=10").body_json();
  ASSERT_EQ(tag["tags"].size(), 1u);
  EXPECT_EQ(tag["tags"][0]["name"], "Electronic");
  // Pages count from 1. A page or limit out of range is refused with 422, not silently clamped.
  EXPECT_EQ(d.get("/v1/tracks/?search=&page=0&limit=5").status, 422);
  EXPECT_EQ(d.get("/v1/tracks/?search=&page=1&limit=1000").status, 422);
}

TEST(Catalogue, RecordsCarryTheFieldsScreensRead) {
  Demo d;
  json track = d.get("/v1/tracks/t001", d.listener.access_token).body_json();
  for (const char* f : {"id", "title", "artists", "elo", "tags", "duration", "release_date", "album_id", "album_title",
                        "album_pic_url", "isLiked", "created_at", "torrent_url"}) {
    EXPECT_TRUE(track.contains(f)) << f;
  }
  // The whole string must match: "3:07" passes, while "3:7" fails because seconds take two digits.
  EXPECT_TRUE(std::regex_match(track["duration"].get<std::string>(), std::regex(R"(\d+:\d\d)")));
  EXPECT_EQ(track["isLiked"], true);                                  // seeded like
  EXPECT_EQ(d.get("/v1/tracks/t001").body_json()["isLiked"], false);  // signed out
  EXPECT_EQ(d.get("/v1/tracks/t999").status, 404);

  // The album id is taken from the track record, so this also checks that the link between the two
  // records resolves.
  json album = d.get("/v1/tracks/albums/" + track["album_id"].get<std::string>()).body_json();
  EXPECT_FALSE(album["tracks"].empty());
  for (const char* f : {"id", "title", "artists", "pic_url", "releaseDate", "owner_id"}) EXPECT_TRUE(album.contains(f));
  // The demo creator owns this album, the same kind of ownership the upload test depends on.
  EXPECT_EQ(album["owner_id"], d.creator.user["user_id"]);

  json artist = d.get("/v1/tracks/artist/ar01").body_json();
  for (const char* f : {"id", "name", "pic_url", "owner_id", "instagram", "best_track_rank", "top_percent", "tag_stats",
                        "created_at"}) {
    EXPECT_TRUE(artist["artist"].contains(f)) << f;
  }
  EXPECT_FALSE(artist["tracks"].empty());
  EXPECT_EQ(d.get("/v1/albums/by-artist/ar01").body_json()["albums"].size(), 2u);  // al01 and al13
  EXPECT_EQ(d.get("/v1/albums/by-artist/nobody").status, 404);

  json collection = d.get("/v1/tracks/collection/c01").body_json();
  EXPECT_EQ(collection["collection"]["name"], "Trending Now");
  EXPECT_FALSE(collection["tracks"].empty());

  json home = d.get("/v1/playlists/homepage-collections").body_json();
  std::vector<std::string> names;
  for (const auto& c : home["categories"]) names.push_back(c["name"]);
  // Comparing vectors fixes the order as well as the names; the two checks below take index 0 to
  // be the main category.
  EXPECT_EQ(names, (std::vector<std::string>{"all_genres", "Partners", "Focus", "Chill", "Workout"}));
  EXPECT_EQ(home["categories"][0]["is_main"], true);
  EXPECT_EQ(home["categories"][0]["collections"].size(), 4u);
}

TEST(Library, LikesAndTheTwoLikedLists) {
  Demo d;
  const auto& token = d.listener.access_token;
  // The seed already likes t001 for this listener. Dropping it and adding t002 leaves t002 and the
  // seeded t003, the pair expected below.
  EXPECT_EQ(d.call("POST", "/v1/tracks/unlike/t001", token, {{"trackId", "t001"}}).status, 200);
  EXPECT_EQ(d.call("POST", "/v1/tracks/like/t002", token, {{"trackId", "t002"}}).status, 200);
  EXPECT_EQ(d.call("POST", "/v1/tracks/like/t999", token, {{"trackId", "t999"}}).status, 404);
  EXPECT_EQ(d.call("POST", "/v1/tracks/like/t002", "").status, 401);
  json liked = d.get("/v1/tracks/liked", token).body_json();
  std::vector<std::string> ids;
  for (const auto& t : liked) {
    ids.push_back(t["id"]);
    EXPECT_TRUE(t["liked_at"].is_string());
  }
  // Sorted before comparing, so the test doesn't depend on the order in which the service lists
  // likes.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"t002", "t003"}));

  json voted = d.get("/v1/tracks/liked-explorer?page=1&limit=20", token).body_json();
  // One track here against two in the liked list shows that the two endpoints answer from
  // different sets.
  ASSERT_EQ(voted["tracks"].size(), 1u);
  EXPECT_EQ(voted["tracks"][0]["is_voted_for"], true);
  EXPECT_EQ(voted["hasMore"], false);
  EXPECT_TRUE(d.get("/v1/tracks/liked", d.creator.access_token).body_json().empty());  // per user
}

TEST(Library, PlaylistsWithOwnershipNameRuleAndOrder) {
  Demo d;
  const auto& me = d.listener.access_token;
  // Creating needs no body: the service fills in the fields itself and answers 201.
  auto created = d.call("POST", "/v1/playlists/", me);
  ASSERT_EQ(created.status, 201) << created.body;
  json p = created.body_json();
  for (const char* f : {"id", "name", "track_ids", "description", "owner_name", "is_special"})
    EXPECT_TRUE(p.contains(f));
  std::string id = p["id"];
  for (const char* t : {"t001", "t002", "t003"}) {
    EXPECT_EQ(d.call("POST", "/v1/playlists/tracks/" + id + "/" + t, me).status, 200) << t;
  }
  // A playlist holds a track once, so adding t001 again is a conflict (409), while an unknown
  // track is 404.
  EXPECT_EQ(d.call("POST", "/v1/playlists/tracks/" + id + "/t001", me).status, 409);
  EXPECT_EQ(d.call("POST", "/v1/playlists/tracks/" + id + "/t999", me).status, 404);

  // Move the middle track to the end, and rename under the name rule.
  auto saved = d.call("PATCH", "/v1/playlists/" + id, me,
                      {{"name", "Road-trip #2 it's on"},
                       {"track_orders",
                        {{{"track_id", "t001"}, {"track_order", 0}},
                         {{"track_id", "t003"}, {"track_order", 1}},
                         {{"track_id", "t002"}, {"track_order", 2}}}}});
  EXPECT_EQ(saved.status, 200) << saved.body;
  json after = d.get("/v1/tracks/playlist/" + id, me).body_json();
  EXPECT_EQ(after["playlist"]["name"], "Road-trip #2 it's on");
  // The positions sent were t001 = 0, t003 = 1, t002 = 2, and the stored ids must come back in
  // that order.
  EXPECT_EQ(after["playlist"]["track_ids"], json({"t001", "t003", "t002"}));
  EXPECT_EQ(after["tracks"][1]["id"], "t003");
  // A null track_orders counts as not given: the rename succeeds and the read below finds the
  // order untouched.
  EXPECT_EQ(d.call("PATCH", "/v1/playlists/" + id, me, {{"name", "Only a name"}, {"track_orders", nullptr}}).status,
            200);
  EXPECT_EQ(d.get("/v1/tracks/playlist/" + id, me).body_json()["playlist"]["track_ids"],
            json({"t001", "t003", "t002"}));
  // An order that names only some tracks (one added meanwhile elsewhere) keeps the others after them.
  EXPECT_EQ(d.call("PATCH", "/v1/playlists/" + id, me, {{"track_orders", {{{"track_id", "t002"}, {"track_order", 0}}}}})
                .status,
            200);
  // From t001, t003, t002, naming only t002 puts it first; t001 and t003 follow in their earlier
  // relative order.
  EXPECT_EQ(d.get("/v1/tracks/playlist/" + id, me).body_json()["playlist"]["track_ids"],
            json({"t002", "t001", "t003"}));

  struct Bad {
    json body;
  } bad[] = {
      {{{"name", "Rock & Roll"}}},
      {{{"name", "Wow!"}}},
      {{{"name", ""}}},
      {{{"name", "Caf\xc3\xa9"}}},
      {{{"track_orders", {{{"track_id", "t999"}, {"track_order", 0}}}}}},
      {{{"track_orders", {{{"track_id", "t001"}, {"track_order", 0}}, {{"track_id", "t001"}, {"track_order", 1}}}}}}};
  // The rows cover forbidden punctuation, an empty name, a non-ASCII letter, an unknown track and
  // one track listed twice.
  for (const auto& b : bad) EXPECT_EQ(d.call("PATCH", "/v1/playlists/" + id, me, b.body).status, 422) << b.body;

  // Someone else's playlist: readable (shared links), never changeable.
  const auto& other = d.creator.access_token;
  EXPECT_EQ(d.get("/v1/tracks/playlist/" + id, other).status, 200);
  EXPECT_EQ(d.call("PATCH", "/v1/playlists/" + id, other, {{"name", "Mine now"}}).status, 403);
  EXPECT_EQ(d.call("DELETE", "/v1/playlists/tracks/" + id + "/t001", other).status, 403);
  // t001 is already in the list, yet the answer is 403 and not 409: ownership is decided before
  // the duplicate is reported.
  EXPECT_EQ(d.call("POST", "/v1/playlists/tracks/" + id + "/t001", other).status, 403);
  EXPECT_EQ(d.call("DELETE", "/v1/playlists/" + id, other).status, 403);
  EXPECT_TRUE(d.get("/v1/playlists/", other).body_json().empty());

  EXPECT_EQ(d.call("DELETE", "/v1/playlists/tracks/" + id + "/t003", me).status, 200);
  // Removing t003 from t002, t001, t003 leaves these two. It also shows that the refused patches
  // and the other account's attempts changed nothing.
  EXPECT_EQ(d.get("/v1/playlists/", me).body_json()[0]["track_ids"], json({"t002", "t001"}));
  EXPECT_EQ(d.call("DELETE", "/v1/playlists/" + id, me).status, 200);
  EXPECT_EQ(d.get("/v1/tracks/playlist/" + id, me).status, 404);
  // An id that isn't a number is answered as an unknown playlist, not as a validation error.
  EXPECT_EQ(d.call("DELETE", "/v1/playlists/abc", me).status, 404);
}

TEST(Library, ArtistRenameAndPictureUploadsByTheirOwnerOnly) {
  Demo d;
  const auto& owner = d.creator.access_token;
  const auto& stranger = d.listener.access_token;
  EXPECT_EQ(d.call("PATCH", "/v1/artists/ar01", stranger, {{"name", "Taken"}}).status, 403);
  // A name of spaces only counts as empty.
  EXPECT_EQ(d.call("PATCH", "/v1/artists/ar01", owner, {{"name", "  "}}).status, 422);
  EXPECT_EQ(d.call("PATCH", "/v1/artists/nope", owner, {{"name", "X"}}).status, 404);
  auto renamed = d.call("PATCH", "/v1/artists/ar01", owner, {{"name", "New Name"}});
  EXPECT_EQ(renamed.status, 200);
  EXPECT_EQ(d.get("/v1/tracks/artist/ar01").body_json()["artist"]["name"], "New Name");

  // The 8-byte PNG signature followed by filler, which no decoder would accept as a picture. The
  // uploads below still succeed, so acceptance rests on the leading bytes.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, '\x01');
  // The boundary appears twice, in the body and in the header; change both together or the part
  // can't be found.
  auto upload = [&](const std::string& target, const std::string& token, const std::string& content,
                    const std::string& field = "file") {
    return http(d.port, "POST", target, multipart("XyZ123", field, content),
                {{"Authorization", "Bearer " + token}, {"Content-Type", "multipart/form-data; boundary=XyZ123"}});
  };
  // Each row breaks one thing: the account, the album id, the file type, the field name or the
  // size. The last row has a JPEG's leading bytes and then 6 << 20 = 6,291,456 bytes of filler, so
  // it is refused for size (413) and not for type (415).
  struct Case {
    std::string target, token, content, field;
    int status;
  } cases[] = {
      {"/v1/artists/change-pic/ar01", stranger, png, "file", 403},
      {"/v1/albums/change-pic/al01", stranger, png, "file", 403},
      {"/v1/albums/change-pic/al99", owner, png, "file", 404},
      {"/v1/artists/change-pic/ar01", owner, "<svg onload=alert(1)>", "file", 415},
      {"/v1/artists/change-pic/ar01", owner, png, "picture", 422},
      {"/v1/artists/change-pic/ar01", owner, std::string("\xFF\xD8\xFF", 3) + std::string(6 << 20, 'x'), "file", 413},
  };
  for (const auto& c : cases) {
    auto r = upload(c.target, c.token, c.content, c.field);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body.substr(0, 200);
    // Error details come either as one message or as a list, so both shapes are accepted.
    EXPECT_TRUE(r.body_json()["detail"].is_string() || r.body_json()["detail"].is_array());
  }
  for (const std::string target : {"/v1/artists/change-pic/ar01", "/v1/albums/change-pic/al01"}) {
    auto r = upload(target, owner, png);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string pic = r.body_json()["pic_url"];
    // Keeps only the path, since http() takes the port and a target separately. If "/static/" is
    // absent, substr throws and the test fails.
    auto served = http(d.port, "GET", pic.substr(pic.find("/static/")));
    EXPECT_EQ(served.status, 200);
    // The file must come back byte for byte, and as image/png although the upload declared another
    // type.
    EXPECT_EQ(served.body, png);
    EXPECT_EQ(served.header("content-type"), "image/png");
  }
  EXPECT_EQ(d.get("/v1/tracks/albums/al01").body_json()["pic_url"].get<std::string>().find("/static/uploads/") !=
                std::string::npos,
            true);
}

TEST(Library, ListeningAddressesAndTheDemoVariant) {
  Demo d;
  auto full = d.call("POST", "/v1/tracks/generate-listening-url", d.listener.access_token, {{"track_id", "t002"}});
  ASSERT_EQ(full.status, 200) << full.body;
  auto demo = http(d.port, "POST", "/v1/tracks/generate-listening-url-demo", json{{"track_id", "t002"}}.dump(),
                   {{"Content-Type", "application/json"}});
  ASSERT_EQ(demo.status, 200) << demo.body;
  for (const auto& r : {full, demo}) {
    std::string url = r.body_json()["url"];
    // Fetched without an Authorization header: the address alone grants access. Asking for the
    // first ten bytes must give 206, partial content.
    EXPECT_EQ(http(d.port, "GET", url.substr(url.find("/media/")), "", {{"Range", "bytes=0-9"}}).status, 206);
  }
  auto expires = [](const HttpResult& r) {
    std::string url = r.body_json()["url"];
    // Skips the 8 characters of "expires="; stoll then stops at the first character that isn't a
    // digit, so parameters after it do no harm.
    return std::stoll(url.substr(url.find("expires=") + 8));
  };
  EXPECT_EQ(expires(full) - expires(demo), d.svc.app().settings().audio_url_ttl - d.svc.app().settings().demo_url_ttl);
  EXPECT_EQ(d.call("POST", "/v1/tracks/generate-listening-url", "", {{"track_id", "t002"}}).status, 401);
  EXPECT_EQ(d.call("POST", "/v1/tracks/generate-listening-url", d.listener.access_token, {{"track_id", "t999"}}).status,
            404);
  // The body sent is "{}", so this tests a missing track_id and not a missing body.
  EXPECT_EQ(d.call("POST", "/v1/tracks/generate-listening-url", d.listener.access_token, json::object()).status, 422);
}

TEST(Library, BlockedListenersGetNoAudioAddresses) {
  // The signed address is all the audio endpoint sees, so the account is checked when it is handed out.
  Demo d;
  long long uid = d.listener.user["user_id"];
  // A lambda, so that both address endpoints are asked anew after each change to the balance.
  auto ask = [&] {
    return std::pair{
        d.call("GET", "/v1/webseed/generate_url/t001", d.listener.access_token),
        d.call("POST", "/v1/tracks/generate-listening-url", d.listener.access_token, {{"track_id", "t001"}})};
  };
  d.svc.on_loop([&] {
    auto& wallet = d.svc.app().wallet();
    // Charges exactly the current balance, read in the same callback, leaving the listener nothing
    // to pay with. This has to be done before ask() runs.
    wallet.charge(uid, d.svc.app().ledger().balance(uid).balance, "test_drain", std::nullopt);
  });
  auto [webseed, listening] = ask();
  for (const auto& r : {webseed, listening}) {
    EXPECT_EQ(r.status, 402) << r.body;
    EXPECT_TRUE(r.body_json()["detail"].is_string()) << r.body;
    // The refusal must not carry the audio address along with the error.
    EXPECT_EQ(r.body.find("/media/audio/"), std::string::npos);
  }
  // The signed-out demo has no account to refuse.
  EXPECT_EQ(http(d.port, "POST", "/v1/tracks/generate-listening-url-demo", json{{"track_id", "t001"}}.dump(),
                 {{"Content-Type", "application/json"}})
                .status,
            200);
  // A credit of kUnitsPerBvx is enough to lift the block, and the same access token works again
  // without a new login.
  d.svc.on_loop([&] { d.svc.app().wallet().credit(uid, kUnitsPerBvx, "test_credit", std::nullopt); });
  auto [webseed2, listening2] = ask();
  EXPECT_EQ(webseed2.status, 200) << webseed2.body;
  EXPECT_EQ(listening2.status, 200) << listening2.body;
}

// Calls the helper functions directly, with no service running.
TEST(CatalogueRules, PlaylistNamesAndLikePatterns) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"Road Trip", true}, {"90s-hits #1", true}, {"Rock'n'Roll", true}, {"Rock & Roll", false},
               {"Wow!", false},     {"", false},           {"   ", false},        {"a/b", false}};
  // Spaces are allowed inside a name, but a name made only of them is refused, like the empty one.
  for (const auto& c : cases) EXPECT_EQ(valid_playlist_name(c.name), c.valid) << c.name;
  // 101 characters is too long even when each one is allowed.
  EXPECT_FALSE(valid_playlist_name(std::string(101, 'a')));
  EXPECT_EQ(like_pattern("50%_a\\"), "%50\\%\\_a\\\\%");
  // 187 seconds is 3 * 60 + 7, with the seconds padded to two digits.
  EXPECT_EQ(format_duration(187), "3:07");
}
