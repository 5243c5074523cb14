/*
 * Sets up the users and accounts tables, then manages one authenticator secret per account and its
 * recovery codes. create stores a sealed, pending secret; use_code checks a code against it, and
 * the caller then turns it on with set_active, since use_code does not do so itself. Once active,
 * codes go through use_code or use_recovery_code, and remove clears the state so that create is
 * allowed again. The last_counter column links successive use_code calls, and recovery_hash must
 * treat a word alike when it is stored and when it is typed back.
 */
#include "accounts/twofactor.h"

#include <liboath/oath.h>
#include <sodium.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "accounts/countries_sql.h"
#include "core/http_types.h"

namespace bvx {
namespace {

constexpr unsigned kStep = 30;
// At time 59 the current step is 59 / 30 = 1, and a window of 1 accepts the codes of steps 0, 1
// and 2.
constexpr size_t kWindow = 1;
constexpr size_t kSecretBytes = 20;  // 160 bits, the size RFC 4226 recommends for HMAC-SHA-1

struct OathLibrary {
  OathLibrary() {
    if (oath_init() != OATH_OK) throw std::runtime_error("liboath failed to initialise");
  }
};
// The local static runs oath_init once, even with several threads; if that throws, the next call
// tries again.
void ensure_oath() { static OathLibrary library; }

std::string base32(const std::string& raw) {
  char* out = nullptr;
  size_t len = 0;
  if (oath_base32_encode(raw.data(), raw.size(), &out, &len) != OATH_OK)
    throw std::runtime_error("base32 encoding failed");
  // liboath allocates this buffer with malloc, so it is released with free, even if building the
  // string throws.
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  std::string text(out, len);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::string> from_base32(const std::string& text) {
  char* out = nullptr;
  size_t len = 0;
  if (oath_base32_decode(text.data(), text.size(), &out, &len) != OATH_OK) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  return std::string(out, len);
}

bool six_digits(const std::string& code) {
  if (code.size() != 6) return false;
  for (unsigned char c : code) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

// "k7p2x-mq4za" -> "k7p2xmq4za": case, spaces and dashes do not matter when a person types it back.
std::string normalise_word(const std::string& word) {
  std::string out;
  for (unsigned char c : word) {
    if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::string random_word() {
  const char* alphabet = "abcdefghjkmnpqrstuvwxyz23456789";  // no look-alikes (0/o, 1/l/i)
  std::string raw = random_token(16);
  std::string word;
  for (size_t i = 0; i < 10; ++i) {
    if (i == 5) word.push_back('-');
    // The alphabet has 31 characters, so the remainder stays inside it: byte 100 gives 100 % 31 =
    // 7, the letter h.
    word.push_back(alphabet[static_cast<unsigned char>(raw[i]) % 31]);
  }
  return word;
}

}  // namespace

// The users domain goes first because tables of the accounts domain refer to users(id).
void migrate_accounts(Db& db) {
  db.migrate_domain("users",
                    {
                        // 1: accounts, sessions, mail tokens, notifications
                        R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT 'PRIVATE',
  day_of_birth TEXT,
  country_id INTEGER,
  avatar_url TEXT,
  referral_code TEXT NOT NULL UNIQUE,
  referred_by INTEGER REFERENCES users(id),
  role TEXT NOT NULL DEFAULT 'user',
  is_confirmed INTEGER NOT NULL DEFAULT 0,
  is_twofactor_active INTEGER NOT NULL DEFAULT 0,
  balance TEXT NOT NULL DEFAULT '0',
  blocked INTEGER NOT NULL DEFAULT 0,
  low_balance_notified INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  refresh_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  browser TEXT NOT NULL DEFAULT '',
  os TEXT NOT NULL DEFAULT '',
  ip_address TEXT NOT NULL DEFAULT '',
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE mail_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  purpose TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  message TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'info',
  is_read INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX notifications_user ON notifications(user_id);
)sql",
                    },
                    {1});
  // Static, so the text is joined once and the c_str() pointer passed below stays valid after this
  // function returns.
  static const std::string countries = std::string(R"sql(
CREATE TABLE countries (
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL
);
)sql") + kCountriesSql;
  db.migrate_domain("accounts",
                    {
                        // 1: two-factor secrets and recovery codes, preferences, countries, deletion requests
                        R"sql(
CREATE TABLE twofactor (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  sealed_secret TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 0,
  last_counter INTEGER NOT NULL DEFAULT -1,
  created_at TEXT NOT NULL
);
CREATE TABLE recovery_codes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  code_hash TEXT NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX recovery_codes_user ON recovery_codes(user_id);
CREATE TABLE user_preferences (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  streamer_mode INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE account_deletions (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  requested_at TEXT NOT NULL,
  due_at TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0
);
)sql",
                        countries.c_str(),
                    });
}

std::string totp_code(const std::string& secret_base32, long long now) {
  ensure_oath();
  auto secret = from_base32(secret_base32);
  if (!secret) throw std::invalid_argument("not a base32 secret");
  char out[8] = {};
  if (oath_totp_generate(secret->data(), secret->size(), static_cast<time_t>(now), kStep, 0, 6, out) != OATH_OK) {
    throw std::runtime_error("code generation failed");
  }
  return out;
}

TwoFactor::TwoFactor(Db& db, const Keys& keys) : db_(db), seal_key_(keys.totp), recovery_key_(keys.recovery) {
  ensure_oath();
}

bool TwoFactor::active(long long user_id) {
  return !db_.query("SELECT 1 FROM twofactor WHERE user_id = ? AND active = 1", {user_id}).empty();
}

// Hashing the normalised word makes "K7P2X MQ4ZA" and "k7p2x-mq4za" equal. Stored codes stop
// matching if the key or the normalising changes.
std::string TwoFactor::recovery_hash(const std::string& word) const { return mac(recovery_key_, normalise_word(word)); }

TwoFactor::Created TwoFactor::create(long long user_id) {
  if (active(user_id)) {
    throw ApiError(409, "Two-factor authentication is already active. Disable it before creating a new secret.");
  }
  std::string raw(kSecretBytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  Created created{base32(raw), {}};
  // user_id is the primary key, so a repeated create overwrites the pending row. active is left
  // alone because the check above ruled out an active row; last_counter returns to -1 because the
  // old mark says nothing about the new secret.
  db_.run(
      "INSERT INTO twofactor (user_id, sealed_secret, active, last_counter, created_at) VALUES (?,?,0,-1,?) "
      "ON CONFLICT(user_id) DO UPDATE SET sealed_secret = excluded.sealed_secret, last_counter = -1, "
      "created_at = excluded.created_at",
      {user_id, seal(seal_key_, raw), iso_time(unix_now())});
  db_.run("DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
  for (int i = 0; i < kRecoveryCodes; ++i) {
    std::string word = random_word();
    db_.run("INSERT INTO recovery_codes (user_id, code_hash) VALUES (?,?)", {user_id, recovery_hash(word)});
    created.recovery_codes.push_back(word);
  }
  return created;
}

CodeCheck TwoFactor::use_code(long long user_id, const std::string& code, bool pending, long long now) {
  auto rows = db_.query("SELECT sealed_secret, last_counter FROM twofactor WHERE user_id = ? AND active = ?",
                        {user_id, static_cast<long long>(pending ? 0 : 1)});
  if (rows.empty()) return CodeCheck::NoSecret;
  if (!six_digits(code)) return CodeCheck::Invalid;
  auto secret = open_sealed(seal_key_, as_text(rows[0][0]));
  // Throwing keeps a failure to unseal apart from a mistyped code, which returns Invalid.
  if (!secret) throw std::runtime_error("stored authenticator secret cannot be opened");
  uint64_t counter = 0;
  int rc = oath_totp_validate3(secret->data(), secret->size(), static_cast<time_t>(now), kStep, 0, kWindow, nullptr,
                               &counter, code.c_str());
  // Wiped before the result is examined, so each return below leaves no plain secret in this
  // buffer.
  sodium_memzero(secret->data(), secret->size());
  if (rc < 0) return CodeCheck::Invalid;
  // After step 2 is accepted, codes of steps 1 and 2 are Replayed even while inside the window.
  // The starting mark of -1 lets step 0 through. set_active keeps the mark, so the code that
  // confirmed a pending secret cannot be used again afterwards.
  if (static_cast<long long>(counter) <= as_int(rows[0][1])) return CodeCheck::Replayed;
  db_.run("UPDATE twofactor SET last_counter = ? WHERE user_id = ?", {static_cast<long long>(counter), user_id});
  return CodeCheck::Accepted;
}

bool TwoFactor::use_recovery_code(long long user_id, const std::string& word) {
  // A word such as "--" normalises to nothing and is refused before hashing. Codes of a pending
  // secret do not count yet.
  if (normalise_word(word).empty() || !active(user_id)) return false;
  // Testing and setting used in one statement lets a code succeed once; the changed-row count
  // tells whether it did.
  return db_.run("UPDATE recovery_codes SET used = 1 WHERE user_id = ? AND code_hash = ? AND used = 0",
                 {user_id, recovery_hash(word)}) > 0;
}

void TwoFactor::set_active(long long user_id) {
  // active() reads this flag and UserRow carries the one in users, so both must change together. A
  // row from create must exist, or only the users flag would be set.
  db_.run("UPDATE twofactor SET active = 1 WHERE user_id = ?", {user_id});
  db_.run("UPDATE users SET is_twofactor_active = 1 WHERE id = ?", {user_id});
}

// With nothing stored the deletes match no rows, so calling this again does no harm.
void TwoFactor::remove(long long user_id) {
  db_.run("DELETE FROM recovery_codes WHERE user_id = ?", {user_id});
  db_.run("DELETE FROM twofactor WHERE user_id = ?", {user_id});
  db_.run("UPDATE users SET is_twofactor_active = 0 WHERE id = ?", {user_id});
}

}  // namespace bvx
