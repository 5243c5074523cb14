/*
 * Checks the Content-Security-Policy that an asset store gives out with its HTML pages. The
 * expected hashes are computed here from inline script text or from the stored script bytes, so an
 * edit to a stored script needs no change in the tests. The first and last tests compare the whole
 * policy, so a directive or hash in another order fails just as a missing one does. The tests
 * between them look at which hashes belong to a page and which to the whole store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/asset_store.h"
#include "lib/csp.h"
#include "lib/generated.h"
#include "sha256.h"

namespace {

// Gives a CSP hash source: base64 of the raw digest bytes, not of their hex form, with the single
// quotes that are part of the syntax. The text must match byte for byte, so the line break and
// indentation inside a script tag count too.
std::string hash_source(const std::string& text) {
  // The builder's own SHA-256, checked against the standard's vectors in sha256_test.cpp.
  const auto digest = brennavox::tools::sha256(text);
  return "'sha256-" + brennavox::tools::base64(digest.data(), digest.size()) + "'";
}

// Splits at "; " so that a failed comparison shows separate directives instead of one long line.
// The last one has no separator after it: its end becomes the policy's size, and start then passes
// that size and ends the loop. An empty policy gives an empty list.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    auto end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    out.push_back(policy.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

}  // namespace

TEST(Csp, FixturePageGetsTheConfiguredPolicyWithItsHashes) {
  brennavox::AssetStore store(brennavox::generated::fixture_store());
  auto page = store.get("/");
  ASSERT_TRUE(page && page->csp);

  // The two inline blocks of the fixture page, exactly as they stand between the tags.
  const std::string first = R"(
      window.fixture = { listedInlineRan: true, unlistedInlineRan: false, violations: 0 };
      document.addEventListener('securitypolicyviolation', function () { window.fixture.violations++; });
    )";
  const std::string second = "window.fixture.secondListedInlineRan = true;";
  // One global hash per stored script, in key order.
  std::string globals;
  // Key order is byte order, so "/_app/env.js" comes before "/app.js" because '_' sorts below 'a'.
  // A script added to the fixture has to be listed here at its sorted place.
  for (const char* key : {"/_app/env.js", "/app.js", "/frame.js", "/nav.js", "/position.js", "/save.js", "/slow.js"}) {
    auto script = store.get(key);
    ASSERT_TRUE(script) << key;
    if (!globals.empty()) globals += ' ';
    globals += hash_source(std::string(script->bytes.begin(), script->bytes.end()));
  }

  // http/ws service origins are listed (lower-cased host, port kept); https/wss ones add nothing.
  const std::string origins =
      " http://127.0.0.1:17800 http://127.0.0.1:17899 http://static.example:8080 ws://127.0.0.1:17800";
  // The origins string begins with a space so that it can be appended directly. In script-src the
  // page's own inline hashes come before the global ones.
  const std::vector<std::string> expected = {
      "default-src 'self'",
      "connect-src 'self' https: wss:" + origins,
      "img-src 'self' data: https: blob:" + origins,
      "media-src 'self' blob: https:" + origins,
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://www.google.com https://www.gstatic.com "
      "https://www.googletagmanager.com http://127.0.0.1:17801 " +
          hash_source(first) + " " + hash_source(second) + " " + globals,
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data: https:",
      "worker-src 'self' blob:",
  };
  EXPECT_EQ(directives(*page->csp), expected);
}

TEST(Csp, EachPageCarriesOnlyItsOwnInlineHashes) {
  brennavox::AssetStore store(brennavox::generated::fixture_store());
  const std::string guide_hash = hash_source("document.title = 'guide page';");
  auto guide = store.get("/docs/guide");
  auto index = store.get("/");
  auto legal = store.get("/legal");
  ASSERT_TRUE(guide && index && legal);
  EXPECT_NE(guide->csp->find(guide_hash), std::string::npos);
  EXPECT_EQ(index->csp->find(guide_hash), std::string::npos);
  EXPECT_EQ(legal->csp->find(guide_hash), std::string::npos);
  // The entry is looked up by its stored key, index.html included, while get above takes the path
  // of the request.
  EXPECT_EQ(store.page_hashes(*store.find("/legal/index.html")).size(), 0u);
}

TEST(Csp, ClientBootPageHashesBothInlineBlocks) {
  brennavox::AssetStore store(brennavox::generated::client_store());
  const auto* entry = store.find("/index.html");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(store.page_hashes(*entry).size(), 2u);
  std::size_t scripts = 0;
  for (const auto& e : store.data().entries)
    if (e.key.ends_with(".js")) ++scripts;
  // Counted from the store itself, so the test holds however many scripts the client build
  // produces.
  EXPECT_EQ(store.data().global_script_hashes.size(), scripts);
}

TEST(Csp, SecureEndpointsAddNoOrigins) {
  brennavox::StoreData data{};
  // With no hashes and no second argument to add, each list must end at its last fixed source,
  // without a stray space before the semicolon.
  const std::string policy = brennavox::content_security_policy(data, {});
  EXPECT_EQ(policy,
            "default-src 'self'; connect-src 'self' https: wss:; img-src 'self' data: https: blob:; "
            "media-src 'self' blob: https:; script-src 'self' 'unsafe-inline' 'unsafe-eval' https://www.google.com "
            "https://www.gstatic.com https://www.googletagmanager.com; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data: https:; worker-src 'self' blob:");
}
