/*
 * Checks how split_uri breaks an absolute URI into its parts and which text it refuses. A result
 * goes through ASSERT_TRUE before its fields are read, because a refusal leaves nothing to
 * dereference.
 */
#include <gtest/gtest.h>

#include "lib/uri.h"

using brennavox::split_uri;

TEST(Uri, SplitsTheGenericSyntax) {
  // The scheme is lowercased but the host keeps its case, and %65 in the user name becomes e. The
  // fragment starts at the first #, so the ? behind it begins no query.
  const auto u = split_uri("HTTP://us%65r@Example.com:8080/a%20b/c?x=%zz&y#frag?");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_TRUE(u->has_authority);
  EXPECT_EQ(u->userinfo, "user");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->path, "/a b/c");
  EXPECT_EQ(u->query, "x=%zz&y");  // left as written: only the path and authority are decoded
  EXPECT_EQ(u->fragment, "frag?");

  const auto about = split_uri("about:blank#x");
  ASSERT_TRUE(about);
  EXPECT_FALSE(about->has_authority);
  EXPECT_EQ(about->path, "blank");
  EXPECT_EQ(about->fragment, "x");

  const auto bare = split_uri("app://app");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "app");
  EXPECT_EQ(bare->port, -1);
  EXPECT_EQ(bare->path, "");
  EXPECT_FALSE(bare->query);

  const auto v6 = split_uri("http://[::1]:17800/v1");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 17800);
  const auto empty_port = split_uri("http://host:/");
  ASSERT_TRUE(empty_port);
  EXPECT_EQ(empty_port->port, -1);
}

TEST(Uri, RefusesWhatIsNoAbsoluteUri) {
  // A port must be digits up to 65535. A broken escape is refused in the host, user name or path,
  // though a query may hold one.
  for (const char* text :
       {"", "not a uri", "/relative/path", "1http://x/", ":x", "ht tp://x/", "http://x:65536/", "http://x:8o/",
        "http://x:123456/", "http://%zz/", "http://a%4@x/", "app://app/%zz", "app://app/\x01", "http://x/\x7f"})
    EXPECT_FALSE(split_uri(text)) << text;
  EXPECT_FALSE(split_uri(std::string_view("app://app/\0x", 12)));
}
