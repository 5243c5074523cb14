/*
 * Checks the build tools' SHA-256 and base64 against known results; hex turns a digest into the
 * text form in which the expected values are written.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256.h"

namespace {
std::string hex(std::string_view text) {
  std::string out;
  // Two hex digits and the terminating NUL that snprintf writes.
  char byte[3];
  for (const auto b : brennavox::tools::sha256(text)) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    out += byte;
  }
  return out;
}
}  // namespace

// The vectors of FIPS 180-4's examples, across the padding's edge (55, 56 and 64 bytes).
TEST(Sha256, MatchesTheStandardsVectors) {
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // With 55 bytes the 0x80 marker and the 8-byte length just fill one 64-byte block (55 + 1 + 8);
  // the 56 bytes above and the 64 below need a second block.
  EXPECT_EQ(hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, Base64PadsTheLastGroup) {
  const auto b64 = [](std::string_view s) {
    return brennavox::tools::base64(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(b64(""), "");
  EXPECT_EQ(b64("f"), "Zg==");
  EXPECT_EQ(b64("fo"), "Zm8=");
  EXPECT_EQ(b64("foo"), "Zm9v");
  // Gives the 6-bit values 63, 63, 59 and 61, so it covers the '/' of the standard alphabet and
  // bytes above 0x7f.
  EXPECT_EQ(b64("\xff\xfe\xfd"), "//79");
}
