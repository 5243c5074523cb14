#pragma once
#include <array>
#include <optional>
#include <string>

namespace bvx {

void crypto_init();

std::string base64url_encode(const std::string& bytes);
std::optional<std::string> base64url_decode(const std::string& text);

std::string random_token(size_t bytes = 32);       // base64url of random bytes
std::string token_hash(const std::string& token);  // hex digest, for storing bearer secrets

std::string hash_password(const std::string& password);  // Argon2id, encoded with its parameters
bool verify_password(const std::string& encoded, const std::string& password);

using Key = std::array<unsigned char, 32>;

// Keys derived from the master signing key kept in the data folder.
struct Keys {
  Key access;    // access tokens
  Key media;     // signed audio addresses
  Key captcha;   // the local challenge-token stand-in
  Key totp;      // seals authenticator secrets at rest
  Key recovery;  // keyed hashes of two-factor recovery codes
  // Reads <dir>/signing.key, or creates it (owner-only) when missing.
  static Keys load_or_create(const std::string& data_dir);
};

std::string mac(const Key& key, const std::string& message);  // base64url HMAC-SHA256
bool mac_equal(const Key& key, const std::string& message, const std::string& given);

// Authenticated encryption of a small secret for storage (base64url of nonce and box); open() is nullopt
// when the text was not sealed with this key.
std::string seal(const Key& key, const std::string& plain);
std::optional<std::string> open_sealed(const Key& key, const std::string& sealed);

struct AccessClaims {
  long long user_id;
  long long session_id;
  long long expires;  // unix seconds
};
std::string sign_access_token(const Key& key, const AccessClaims& claims);
// Checks the signature and the expiry against now.
std::optional<AccessClaims> verify_access_token(const Key& key, const std::string& token, long long now);

long long unix_now();
long long unix_now_ms();
std::string iso_time(long long unix_seconds);  // "2026-12-15T05:16:12Z"

// SHA-1 (torrent piece and info hashes) and Keccak-256 (the original padding, as Ethereum uses it for
// address checksums), both from nettle; raw digests.
std::string sha1_bytes(const std::string& data);
std::string keccak256(const std::string& data);

}  // namespace bvx
