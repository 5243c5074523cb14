// Signed audio with byte ranges, and the built client served at "/".
#include <gtest/gtest.h>

#include <fstream>

#include "listening/media.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;

TEST(SignedAudio, RangesAndSignatures) {
  TestService svc({.seed = true});
  auto port = svc.port();
  auto signed_in = login(port, "listener@brennavox.local", svc.app().settings().listener_password);
  auto gen = http(port, "GET", "/v1/webseed/generate_url/t001", "",
                  {{"Authorization", "Bearer " + signed_in.access_token}});
  ASSERT_EQ(gen.status, 200) << gen.body;
  std::string url = gen.body_json()["signed_url"];
  EXPECT_TRUE(gen.body_json()["expires_at"].is_string());
  std::string target = url.substr(url.find("/media/"));
  EXPECT_EQ(http(port, "GET", "/v1/webseed/generate_url/nope", "",
                 {{"Authorization", "Bearer " + signed_in.access_token}}).status, 404);

  auto whole = http(port, "GET", target);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("content-length"), std::to_string(whole.body.size()));
  EXPECT_GT(whole.body.size(), 100000u);  // at least 20 s of audio

  auto part = http(port, "GET", target, "", {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 100-199/" + std::to_string(whole.body.size()));
  EXPECT_EQ(part.header("content-length"), "100");
  EXPECT_EQ(part.body, whole.body.substr(100, 100));
  auto tail = http(port, "GET", target, "", {{"Range", "bytes=-10"}});
  EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 10));
  EXPECT_EQ(http(port, "GET", target, "", {{"Range", "bytes=99999999-"}}).status, 416);

  // Forged, re-targeted and expired signatures are refused.
  std::string forged = target;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  std::string other_track = target;
  other_track.replace(other_track.find("t001"), 4, "t002");
  long long past = unix_now() - 10;
  std::string expired = "/media/audio/t001.mp3?expires=" + std::to_string(past) +
                        "&sig=" + mac(svc.app().keys().media, "t001:" + std::to_string(past));
  for (const auto& bad : {forged, other_track, expired, std::string("/media/audio/t001.mp3")}) {
    auto r = http(port, "GET", bad);
    EXPECT_EQ(r.status, 403) << bad;
    EXPECT_TRUE(r.body_json().contains("detail"));
  }
}

TEST(ClientFiles, ServedWithIndexFallbackAndNoEscape) {
  char tmpl[] = "/tmp/bvx-client-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  fs::create_directories(root / "site" / "_app");
  std::ofstream(root / "site" / "index.html") << "<html>boot</html>";
  std::ofstream(root / "site" / "_app" / "env.js") << "export const env={}";
  std::ofstream(root / "secret.txt") << "outside";
  {
    TestService svc({.client_dir = (root / "site").string()});
    auto port = svc.port();
    auto index = http(port, "GET", "/");
    EXPECT_EQ(index.body, "<html>boot</html>");
    EXPECT_NE(index.header("content-type").find("text/html"), std::string::npos);
    EXPECT_EQ(http(port, "GET", "/enjoyer/album?id=3").body, "<html>boot</html>");  // a screen address
    auto env = http(port, "GET", "/_app/env.js");
    EXPECT_EQ(env.body, "export const env={}");
    EXPECT_NE(env.header("content-type").find("javascript"), std::string::npos);
    for (const char* escape : {"/../secret.txt", "/%2e%2e/secret.txt", "/_app/../../secret.txt"}) {
      EXPECT_EQ(http(port, "GET", escape).body.find("outside"), std::string::npos) << escape;
    }
    EXPECT_EQ(http(port, "GET", "/v1/unknown").status, 404);  // the API does not fall back to the page
  }
  fs::remove_all(root);
}
