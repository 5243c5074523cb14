/*
 * Wraps libsodium and nettle in functions over std::string and keeps the service's signing keys.
 * One master secret on disk is expanded into separate keys, which callers hand back to the MAC,
 * sealing and access-token functions. MACs, sealed text and tokens leave as unpadded URL-safe
 * base64, so their readers decode or compare that text. Forged or malformed input gives false or
 * nullopt, while failures of memory or disk throw. crypto_init belongs before any other libsodium
 * call.
 */
#include "core/crypto.h"

#include <nettle/sha1.h>
#include <nettle/sha3.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bvx {

void crypto_init() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are harmless.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string base64url_encode(const std::string& bytes) {
  // The computed length includes the terminating NUL: 3 bytes need 4 characters but a buffer of 5.
  // The resize below drops the surplus.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64url_decode(const std::string& text) {
  // Decoding never lengthens text (4 characters give 3 bytes), so a buffer of the input's size is
  // enough.
  std::string out(text.size(), '\0');
  size_t len = 0;
  // With no end pointer and no ignore list, a stray character, padding or whitespace fails the
  // whole decode instead of returning a prefix.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string random_token(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return base64url_encode(raw);
}

// No key and no salt: equal tokens give equal digests, so a stored hash can be found by equality.
std::string token_hash(const std::string& token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // A random salt goes into the output along with the cost settings. Hashing one password twice
  // gives different strings, so compare through verify_password, never by equality.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool verify_password(const std::string& encoded, const std::string& password) {
  return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

// The derived keys are never written; each call derives them again from the file. Replacing
// signing.key therefore invalidates every token, MAC and sealed text made before.
Keys Keys::load_or_create(const std::string& data_dir) {
  auto path = std::filesystem::path(data_dir) / "signing.key";
  unsigned char master[crypto_kdf_KEYBYTES];
  if (std::filesystem::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(master), sizeof master);
    // A short file is an error, not a reason to make a new master, which could open nothing sealed
    // under the old one.
    if (in.gcount() != static_cast<std::streamsize>(sizeof master)) {
      throw std::runtime_error("signing key " + path.string() + " is damaged");
    }
  } else {
    crypto_kdf_keygen(master);
    // O_EXCL makes this fail if another process created the file after the exists check, so two
    // masters can't overwrite each other.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    bool ok = ::write(fd, master, sizeof master) == static_cast<ssize_t>(sizeof master);
    // fsync stands left of && so that it runs even after a short write.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
  }
  Keys keys{};
  // The number and the 8-character context together select the subkey. Changing either yields a
  // different key, and the context must stay exactly 8 bytes.
  crypto_kdf_derive_from_key(keys.access.data(), keys.access.size(), 1, "access__", master);
  crypto_kdf_derive_from_key(keys.media.data(), keys.media.size(), 2, "media___", master);
  crypto_kdf_derive_from_key(keys.captcha.data(), keys.captcha.size(), 3, "captcha_", master);
  crypto_kdf_derive_from_key(keys.totp.data(), keys.totp.size(), 4, "totp____", master);
  crypto_kdf_derive_from_key(keys.recovery.data(), keys.recovery.size(), 5, "recovery", master);
  // Unlike a plain memset, this wipe can't be optimised away.
  sodium_memzero(master, sizeof master);
  return keys;
}

std::string mac(const Key& key, const std::string& message) {
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(out, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key.data());
  return base64url_encode(std::string(reinterpret_cast<char*>(out), sizeof out));
}

bool mac_equal(const Key& key, const std::string& message, const std::string& given) {
  std::string expected = mac(key, message);
  // The lengths must match first, because sodium_memcmp reads given.size() bytes from both sides.
  // Its time doesn't depend on where they differ.
  return expected.size() == given.size() && sodium_memcmp(expected.data(), given.data(), given.size()) == 0;
}

std::string seal(const Key& key, const std::string& plain) {
  static_assert(crypto_secretbox_KEYBYTES == 32);
  // Layout is 24 bytes of nonce, 16 of tag, then ciphertext: a 10-byte secret makes 50 raw bytes
  // and 67 characters.
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // A nonce must not repeat under one key; drawing it at random also makes two seals of the same
  // text differ.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  return base64url_encode(out);
}

std::optional<std::string> open_sealed(const Key& key, const std::string& sealed) {
  auto raw = base64url_decode(sealed);
  // Below 40 bytes the subtraction under this line would wrap around. Exactly 40 is a sealed empty
  // string.
  if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(raw->data());
  std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 raw->size() - crypto_secretbox_NONCEBYTES, nonce, key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

std::string sign_access_token(const Key& key, const AccessClaims& claims) {
  nlohmann::json payload{{"uid", claims.user_id}, {"sid", claims.session_id}, {"exp", claims.expires}};
  // The MAC covers the "v1." prefix too, so the version can't be changed without breaking the
  // signature.
  std::string body = "v1." + base64url_encode(payload.dump());
  return body + "." + mac(key, body);
}

std::optional<AccessClaims> verify_access_token(const Key& key, const std::string& token, long long now) {
  // Base64url has no dots, so the last one separates body from MAC. In "v1.abc" it sits at 2,
  // inside the prefix, and the token is refused.
  auto dot = token.rfind('.');
  if (token.rfind("v1.", 0) != 0 || dot == std::string::npos || dot < 3) return std::nullopt;
  std::string body = token.substr(0, dot);
  // The payload is decoded and parsed only after its MAC matches.
  if (!mac_equal(key, body, token.substr(dot + 1))) return std::nullopt;
  auto raw = base64url_decode(body.substr(3));
  if (!raw) return std::nullopt;
  auto payload = nlohmann::json::parse(*raw, nullptr, false);
  // Indexing a missing claim inserts null, which fails the integer test. The object test comes
  // first because indexing other JSON types by name throws.
  if (!payload.is_object() || !payload["uid"].is_number_integer() || !payload["sid"].is_number_integer() ||
      !payload["exp"].is_number_integer()) {
    return std::nullopt;
  }
  AccessClaims claims{payload["uid"].get<long long>(), payload["sid"].get<long long>(),
                      payload["exp"].get<long long>()};
  // A token expiring exactly at now is already expired.
  if (claims.expires <= now) return std::nullopt;
  return claims;
}

long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long long unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_time(long long unix_seconds) {
  auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string sha1_bytes(const std::string& data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::string out(SHA1_DIGEST_SIZE, '\0');
  sha1_digest(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// Nettle's SHA3 pads with 0x06; Keccak-256 as Ethereum uses it pads with 0x01. The sponge is built here on
// nettle's permutation: rate 136 bytes, lanes little-endian.
std::string keccak256(const std::string& data) {
  // The 200-byte state less twice the 32-byte digest leaves 136, or 17 lanes of 8 bytes.
  constexpr size_t kRate = 136;
  sha3_state state{};
  auto absorb = [&](const unsigned char* block) {
    for (size_t lane = 0; lane < kRate / 8; ++lane) {
      std::uint64_t v = 0;
      // Runs from byte 7 down so that byte 0 ends up lowest: 01 02 followed by zeros becomes
      // 0x0201.
      for (int b = 7; b >= 0; --b) v = (v << 8) | block[lane * 8 + static_cast<size_t>(b)];
      state.a[lane] ^= v;
    }
    sha3_permute(&state);
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t at = 0;
  // Takes whole blocks only: 300 bytes give two, leaving 28.
  for (; data.size() - at >= kRate; at += kRate) absorb(bytes + at);
  unsigned char last[kRate] = {};
  std::copy_n(bytes + at, data.size() - at, last);
  // The padded block is absorbed even when no data is left. With 135 bytes left both marks share
  // the last byte, making 0x81.
  last[data.size() - at] ^= 0x01;
  last[kRate - 1] ^= 0x80;
  absorb(last);
  std::string out;
  // Reads lanes back low byte first: byte 10 is lane 1 shifted right by 16.
  for (size_t i = 0; i < 32; ++i) out.push_back(static_cast<char>((state.a[i / 8] >> (8 * (i % 8))) & 0xFF));
  return out;
}

}  // namespace bvx
