#pragma once
// Time-based one-time codes (RFC 6238: HMAC-SHA-1, 6 digits, 30-second steps, one step of drift either
// way) through liboath, with one-use recovery codes. Secrets are sealed at rest; recovery codes are kept
// only as keyed hashes. Each accepted code moves a per-account mark, so a code (or an older one) that was
// accepted once is refused afterwards, whichever call it was used for.
#include <optional>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/db.h"

namespace bvx {

// The accounts domain's schema steps (two-factor state, preferences, countries, deletion requests).
void migrate_accounts(Db& db);

enum class CodeCheck { Accepted, Invalid, Replayed, NoSecret };

class TwoFactor {
 public:
  static constexpr int kRecoveryCodes = 10;

  TwoFactor(Db& db, const Keys& keys);
  bool active(long long user_id);

  struct Created {
    std::string secret;  // base32, as authenticator apps take it
    std::vector<std::string> recovery_codes;
  };
  // A new pending secret and recovery codes, replacing any earlier pending ones. Refused (409) while
  // two-factor authentication is active: a new secret would silently switch it to another device.
  Created create(long long user_id);
  // Checks a code against the pending secret (Activate) or the active one, and uses it up when accepted.
  CodeCheck use_code(long long user_id, const std::string& code, bool pending, long long now);
  // Uses up one recovery code of an active secret.
  bool use_recovery_code(long long user_id, const std::string& word);
  void set_active(long long user_id);
  void remove(long long user_id);

 private:
  std::string recovery_hash(const std::string& word) const;
  Db& db_;
  Key seal_key_;
  Key recovery_key_;
};

// The code a secret (base32) gives at `now`; for the tests and the local tools.
std::string totp_code(const std::string& secret_base32, long long now);

}  // namespace bvx
