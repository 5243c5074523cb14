/*
 * Checks a store of compressed site files at each stage a request passes through. `request_path`
 * turns a URI into a path or rejects its origin, `percent_decode` and `resolve` turn that path
 * into a key, and `find` and `get` deliver the entry or the finished asset. Two tests compare the
 * generated stores with the directories on disk, so those directories must match what was compiled
 * in. The remaining store tests use the fixture store or an empty one and expect an unknown path
 * to end at `/index.html`. One test swaps the log sink and has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/asset_store.h"
#include "lib/generated.h"
#include "lib/log.h"
#include "lib/navigation.h"
#include "lib/uri.h"

namespace fs = std::filesystem;
using brennavox::AssetStore;

namespace {

// A file that cannot be opened reads as an empty string, so the caller sees a content mismatch,
// not an exception. Binary mode keeps line endings untranslated, which the byte comparison depends
// on.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file under the directory is a key, every key decompresses to that file's bytes, and the
// perfect hash finds every key at its own slot.
void expect_store_matches_directory(const AssetStore& store, const fs::path& root) {
  std::set<std::string> on_disk;
  // Keys use forward slashes on each platform because of `generic_string`: `docs/guide.html` below
  // the root becomes `/docs/guide.html`. Directories themselves are not keys.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) on_disk.insert(std::string("/").append(fs::relative(e.path(), root).generic_string()));
  // Equal counts together with every disk file being found rule out extra entries in the store. A
  // failed ASSERT here leaves only this helper, not the calling test.
  ASSERT_EQ(store.size(), on_disk.size());
  for (const auto& key : on_disk) {
    const auto* entry = store.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(brennavox::decompress(*entry, bytes)) << key;
    // The leading slash has to go: joining the root with an absolute path would discard the root.
    const std::string expected = read_file(root / key.substr(1));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << key;
  }
}

}  // namespace

TEST(AssetStore, FixtureStoreHoldsExactlyTheDirectory) {
  expect_store_matches_directory(AssetStore(brennavox::generated::fixture_store()), FIXTURE_SITE_DIR);
}

TEST(AssetStore, ClientStoreHoldsExactlyTheClientBuild) {
  expect_store_matches_directory(AssetStore(brennavox::generated::client_store()), CLIENT_BUILD_DIR);
}

TEST(AssetStore, LookupIsExactAndCaseSensitive) {
  AssetStore store(brennavox::generated::fixture_store());
  EXPECT_NE(store.find("/images/home/IMG_4294.PNG"), nullptr);
  // `find` does no normalising and no fallback. A different case, a lacking first slash, an added
  // last slash and the bare root all miss here, though `resolve` accepts some of them.
  for (const char* miss : {"/images/home/img_4294.png", "/images/home/IMG_4294.png", "images/home/IMG_4294.PNG",
                           "/index.html/", "", "/", "/INDEX.HTML"})
    EXPECT_EQ(store.find(miss), nullptr) << miss;
}

// Candidates are tried in order: the path itself, then with `.html`, then with `/index.html`, and
// last the boot page. `/legal/` loses its slash, misses as `/legal` and `/legal.html`, and is
// found as `/legal/index.html`.
TEST(AssetStore, ResolvesRequestPaths) {
  AssetStore store(brennavox::generated::fixture_store());
  struct Case {
    const char* request;
    const char* key;
  };
  // Decoding may produce any byte. `/app.js%00.png` decodes to a name with a NUL in it, and a
  // lookup that stopped at the NUL would wrongly return `/app.js`.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app.js", "/app.js"},
      {"/_app/env.js", "/_app/env.js"},
      {"/app.js/", "/app.js"},                                       // one trailing slash removed
      {"/images/home/IMG%5F4294.PNG", "/images/home/IMG_4294.PNG"},  // percent-encoded underscore
      {"/images/home/img_4294.png", "/index.html"},                  // keys are case-sensitive
      {"/docs/guide", "/docs/guide.html"},                           // ".html" candidate
      {"/legal", "/legal/index.html"},                               // "/index.html" candidate
      {"/legal/", "/legal/index.html"},
      {"/enjoyer/", "/index.html"},  // a screen address: the boot page
      {"/enjoyer/albums/42", "/index.html"},
      {"/profile/security", "/index.html"},
      {"/sw.js", "/index.html"},
      {"/app.js//", "/index.html"},  // only one slash is removed
      // Hostile paths stay inside the store.
      {"/../index.html", "/index.html"},
      {"/..%2F..%2Fetc%2Fpasswd", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/app.js%00.png", "/index.html"},
      {"/%zz", "/index.html"},
      {"/%", "/index.html"},
      {"/app.js%", "/index.html"},
      {"%2Fapp.js", "/app.js"},  // decodes to a leading slash
      {"//app.js", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.resolve(c.request), c.key) << "request " << c.request;
}

TEST(AssetStore, PercentDecodingLeavesMalformedEscapes) {
  EXPECT_EQ(brennavox::percent_decode("a%20b"), "a b");
  // Hex digits count in either case: 0x4A is `J` both times.
  EXPECT_EQ(brennavox::percent_decode("%4a%4A"), "JJ");
  EXPECT_EQ(brennavox::percent_decode("%zz%"), "%zz%");
  EXPECT_EQ(brennavox::percent_decode("%2"), "%2");
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just `x`.
  EXPECT_EQ(brennavox::percent_decode("x%00y"), std::string("x\0y", 3));
}

TEST(AssetStore, ServesTypesAndPolicyOnlyOnHtml) {
  AssetStore store(brennavox::generated::fixture_store());
  struct Case {
    const char* request;
    const char* mime;
    bool has_csp;
  };
  // The type follows the resolved key, not the request: `/enjoyer/albums/42` has no extension and
  // gets the boot page's `text/html`. `/LICENSE` has none either and is served as plain text.
  const Case cases[] = {
      {"/", "text/html", true},
      {"/enjoyer/albums/42", "text/html", true},
      {"/docs/guide", "text/html", true},
      {"/_app/env.js", "text/javascript", false},
      {"/images/home/IMG_4294.PNG", "image/png", false},
      {"/robots.txt", "text/plain", false},
      {"/LICENSE", "text/plain", false},
  };
  for (const auto& c : cases) {
    auto asset = store.get(c.request);
    ASSERT_TRUE(asset) << c.request;
    EXPECT_EQ(asset->mime, c.mime) << c.request;
    EXPECT_EQ(asset->csp.has_value(), c.has_csp) << c.request;
  }
  // Dereferenced without a check because the loop above has already asserted that `/` yields an
  // asset.
  auto boot = store.get("/");
  const std::string body(boot->bytes.begin(), boot->bytes.end());
  EXPECT_NE(body.find("<title>Bridge fixture</title>"), std::string::npos);
}

TEST(AssetStore, EmptyStoreFindsNothing) {
  // With no entries even the final `/index.html` fallback is absent, so `get` has to return
  // nothing.
  brennavox::StoreData empty{};
  AssetStore store(empty);
  EXPECT_EQ(store.find("/index.html"), nullptr);
  EXPECT_FALSE(store.get("/"));
}

namespace {
// Filled by `capture`, which gets no context argument and so needs storage outside the test. Clear
// it before installing the sink.
std::vector<std::string> captured;
void capture(brennavox::log::Level level, std::string_view message) {
  // The view is copied into a string, since its text need not outlive the call.
  if (level == brennavox::log::Level::Debug) captured.emplace_back(message);
}
}  // namespace

TEST(AssetStore, EachFailedStepLogsItsFallbackAtDebugLevel) {
  AssetStore store(brennavox::generated::fixture_store());
  captured.clear();
  const auto previous = brennavox::log::set_sink(capture);
  store.resolve("/enjoyer/");
  store.resolve("/docs/guide");
  store.resolve("/app.js");
  // Restored before the assertion, so that no later message reaches `capture`.
  brennavox::log::set_sink(previous);
  // The first line names `/enjoyer` without its slash, because the slash is removed before the
  // first lookup. `/app.js` hits at once and adds no line.
  const std::vector<std::string> expected = {
      "Asset `/enjoyer` not found; fallback to /enjoyer.html",
      "Asset `/enjoyer.html` not found; fallback to /enjoyer/index.html",
      "Asset `/enjoyer/index.html` not found; fallback to /index.html",
      "Asset `/docs/guide` not found; fallback to /docs/guide.html",
  };
  EXPECT_EQ(captured, expected);
}

// The step from a request's URI to the store path, as the window's scheme handler takes it.
TEST(AssetStore, RequestPathOfUris) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"app://app/", "/"},
      {"app://app", ""},
      {"app://app/enjoyer/albums/42", "/enjoyer/albums/42"},
      {"app://app/images/home/IMG%5F4294.PNG", "/images/home/IMG%5F4294.PNG"},  // the store decodes
      {"app://app/profile?tab=security#top", "/profile"},
      {"app://app/#tone", "/"},
      // Malformed escapes are an unmatched path like any other, not a failed request.
      {"app://app/%zz", "/%zz"},
      {"app://app/%", "/%"},
      {"app://app/a%E2%82", "/a%E2%82"},
      {"app://app/%E2%82?x=%zz", "/%E2%82"},
      // Only the app origin is served.
      {"app://other/index.html", std::nullopt},
      {"app://app:8080/index.html", std::nullopt},
      {"app://user@app/index.html", std::nullopt},
      {"http://app/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brennavox::request_path(c.uri, brennavox::kCustomSchemeOrigin), c.path) << c.uri;
}

TEST(AssetStore, RequestPathOfTheLocalHttpOrigin) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // The scheme matches in any case, but the origin must end where the host ends. Otherwise
  // `app.localhost.example.com` would pass as a mere prefix match.
  const Case cases[] = {
      {"http://app.localhost/", "/"},
      {"HTTP://app.localhost/legal/terms?x=1", "/legal/terms"},
      {"http://app.localhost/%zz", "/%zz"},
      {"http://app.localhost:8080/", std::nullopt},
      {"http://app.localhost.example.com/", std::nullopt},
      {"https://app.localhost/", std::nullopt},
      {"app://app/", std::nullopt},
      {"http:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(brennavox::request_path(c.uri, brennavox::kLocalHttpOrigin), c.path) << c.uri;
}

TEST(AssetStore, MalformedEscapesInARequestServeTheBootPage) {
  AssetStore store(brennavox::generated::fixture_store());
  for (const char* uri :
       {"app://app/%zz", "app://app/%", "app://app/a%E2%82", "app://app/images/home/IMG%5F4294.PNG%"}) {
    // In the last URI `%5F` does decode, but the stray `%` stays in the name, so the key misses.
    // The check after the loop shows the same URI without it finding the image.
    const auto path = brennavox::request_path(uri, brennavox::kCustomSchemeOrigin);
    ASSERT_TRUE(path) << uri;
    EXPECT_EQ(store.resolve(*path), "/index.html") << uri;
  }
  EXPECT_EQ(
      store.resolve(*brennavox::request_path("app://app/images/home/IMG%5F4294.PNG", brennavox::kCustomSchemeOrigin)),
      "/images/home/IMG_4294.PNG");
}
