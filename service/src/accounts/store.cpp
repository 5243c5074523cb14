/*
 * Keeps users, sessions and one-use mail tokens in the database and turns account rows into JSON.
 * User lookups meet in user_where, which maps a fixed column list onto UserRow by position, and
 * session lookups meet in session_from in the same way. Ending sessions writes the revoked flag
 * first and then calls the registered listener, if one is set. A mail token can be looked up
 * repeatedly until consume_mail_token marks it used. No method opens a transaction, so writes that
 * belong together rely on the caller's.
 */
#include "accounts/store.h"

#include "core/crypto.h"

namespace bvx {
namespace {
std::optional<std::string> opt_text(const SqlValue& v) {
  if (is_null(v)) return std::nullopt;
  return as_text(v);
}
std::optional<long long> opt_int(const SqlValue& v) {
  if (is_null(v)) return std::nullopt;
  return as_int(v);
}
// user_where reads these by position, id at 0 up to created_at at 15, so a change here must be
// matched there.
const char* kUserColumns =
    "id, email, username, password_hash, first_name, last_name, gender, day_of_birth, country_id, avatar_url, "
    "referral_code, referred_by, role, is_confirmed, is_twofactor_active, created_at";
}  // namespace

long long Store::create_user(const NewUser& u) {
  // Referral codes are short, readable and unique; retry on the rare collision.
  for (int attempt = 0;; ++attempt) {
    std::string code;
    const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string raw = random_token(12);
    for (size_t i = 0; i < 8; ++i) code.push_back(alphabet[static_cast<unsigned char>(raw[i]) % 32]);
    if (user_by_referral_code(code)) {
      // Attempts count from 0, so 21 collisions in a row are retried and the 22nd throws.
      if (attempt > 20) throw std::runtime_error("cannot allocate a referral code");
      continue;
    }
    // Only a taken referral code leads to a retry; a duplicate email or username meets the table's
    // UNIQUE columns instead. Columns not named here, such as referred_by, take their defaults.
    db_.run(
        "INSERT INTO users (email, username, password_hash, first_name, last_name, gender, day_of_birth, "
        "referral_code, role, is_confirmed, balance, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
        {u.email, u.username, u.password_hash, u.first_name, u.last_name, u.gender,
         u.day_of_birth ? SqlValue(*u.day_of_birth) : SqlValue(nullptr), code, u.role,
         static_cast<long long>(u.confirmed), format_units(u.balance), iso_time(unix_now())});
    return db_.last_insert_id();
  }
}

// The clause becomes part of the SQL text, so it must be a fixed string with one placeholder;
// outside input belongs in value, which is bound. Only the first row is read.
std::optional<UserRow> Store::user_where(const std::string& clause, const SqlValue& value) {
  auto rows = db_.query(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + clause, {value});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  UserRow u;
  u.id = as_int(r[0]);
  u.email = as_text(r[1]);
  u.username = as_text(r[2]);
  u.password_hash = as_text(r[3]);
  u.first_name = as_text(r[4]);
  u.last_name = as_text(r[5]);
  u.gender = as_text(r[6]);
  u.day_of_birth = opt_text(r[7]);
  u.country_id = opt_int(r[8]);
  u.avatar_url = opt_text(r[9]);
  u.referral_code = as_text(r[10]);
  u.referred_by = opt_int(r[11]);
  u.role = as_text(r[12]);
  u.is_confirmed = as_int(r[13]) != 0;
  u.is_twofactor_active = as_int(r[14]) != 0;
  u.created_at = as_text(r[15]);
  return u;
}

std::optional<UserRow> Store::user_by_id(long long id) { return user_where("id = ?", id); }
// Email is compared exactly, case included, while the username column is declared COLLATE NOCASE
// and matches in either case.
std::optional<UserRow> Store::user_by_email(const std::string& email) { return user_where("email = ?", email); }
std::optional<UserRow> Store::user_by_username(const std::string& username) {
  return user_where("username = ?", username);
}
std::optional<UserRow> Store::user_by_referral_code(const std::string& code) {
  return user_where("referral_code = ? COLLATE NOCASE", code);
}
void Store::set_password_hash(long long user_id, const std::string& hash) {
  db_.run("UPDATE users SET password_hash = ? WHERE id = ?", {hash, user_id});
}
void Store::set_confirmed(long long user_id) { db_.run("UPDATE users SET is_confirmed = 1 WHERE id = ?", {user_id}); }
void Store::set_referred_by(long long user_id, long long referrer_id) {
  db_.run("UPDATE users SET referred_by = ? WHERE id = ?", {referrer_id, user_id});
}
long long Store::count_users() { return as_int(db_.query("SELECT COUNT(*) FROM users")[0][0]); }

long long Store::create_session(long long user_id, const std::string& refresh_hash, long long expires_at,
                                const std::string& browser, const std::string& os, const std::string& ip) {
  db_.run(
      "INSERT INTO sessions (user_id, refresh_hash, created_at, expires_at, browser, os, ip_address) "
      "VALUES (?,?,?,?,?,?,?)",
      {user_id, refresh_hash, iso_time(unix_now()), expires_at, browser, os, ip});
  return db_.last_insert_id();
}

// Queries must select id, user_id, expires_at and revoked in this order. Revoked and expired
// sessions are returned too, so the caller has to check both fields.
static std::optional<SessionRow> session_from(const std::vector<std::vector<SqlValue>>& rows) {
  if (rows.empty()) return std::nullopt;
  return SessionRow{as_int(rows[0][0]), as_int(rows[0][1]), as_int(rows[0][2]), as_int(rows[0][3]) != 0};
}

std::optional<SessionRow> Store::session_by_refresh_hash(const std::string& hash) {
  return session_from(
      db_.query("SELECT id, user_id, expires_at, revoked FROM sessions WHERE refresh_hash = ?", {hash}));
}

std::optional<SessionRow> Store::session_by_id(long long id) {
  return session_from(db_.query("SELECT id, user_id, expires_at, revoked FROM sessions WHERE id = ?", {id}));
}

// The row keeps its id, so the session goes on while the old hash stops matching. The revoked flag
// is untouched: rotating does not revive an ended session.
void Store::rotate_session(long long id, const std::string& new_hash, long long expires_at) {
  db_.run("UPDATE sessions SET refresh_hash = ?, expires_at = ? WHERE id = ?", {new_hash, expires_at, id});
}

// Matching user_id keeps one account from ending another's session, and revoked = 0 makes a second
// call return false without telling the listener again.
bool Store::revoke_session(long long user_id, long long session_id) {
  if (db_.run("UPDATE sessions SET revoked = 1 WHERE id = ? AND user_id = ? AND revoked = 0", {session_id, user_id}) ==
      0) {
    return false;
  }
  if (revoked_) revoked_(user_id, session_id);
  return true;
}

void Store::revoke_all_sessions(long long user_id) {
  db_.run("UPDATE sessions SET revoked = 1 WHERE user_id = ?", {user_id});
  if (revoked_) revoked_(user_id, std::nullopt);
}

json Store::sessions_json(long long user_id, long long current_session, long long now) {
  json list = json::array();
  // Expiry is exclusive: a session with expires_at 1000 is listed at now 999 and left out at 1000.
  for (const auto& r : db_.query("SELECT id, expires_at, browser, os, ip_address, created_at FROM sessions "
                                 "WHERE user_id = ? AND revoked = 0 AND expires_at > ? ORDER BY id",
                                 {user_id, now})) {
    long long id = as_int(r[0]);
    list.push_back({{"id", id},
                    {"current", id == current_session},
                    {"expires_at", iso_time(as_int(r[1]))},
                    {"browser", as_text(r[2])},
                    {"os", as_text(r[3])},
                    {"ip_address", as_text(r[4])},
                    {"created_at", as_text(r[5])}});
  }
  return list;
}

void Store::create_mail_token(const std::string& hash, long long user_id, const std::string& purpose,
                              long long expires) {
  db_.run("INSERT INTO mail_tokens (token_hash, user_id, purpose, expires_at) VALUES (?,?,?,?)",
          {hash, user_id, purpose, expires});
}

std::optional<long long> Store::mail_token_user(const std::string& hash, const std::string& purpose, long long now) {
  auto rows =
      db_.query("SELECT user_id FROM mail_tokens WHERE token_hash = ? AND purpose = ? AND used = 0 AND expires_at > ?",
                {hash, purpose, now});
  if (rows.empty()) return std::nullopt;
  return as_int(rows[0][0]);
}

// An unknown, used, expired or wrong-purpose token returns nothing and writes nothing. The result
// comes from the lookup; the update only stops later lookups from finding the token.
std::optional<long long> Store::consume_mail_token(const std::string& hash, const std::string& purpose, long long now) {
  auto user_id = mail_token_user(hash, purpose, now);
  if (user_id) db_.run("UPDATE mail_tokens SET used = 1 WHERE token_hash = ?", {hash});
  return user_id;
}

// Fields are listed by hand, and password_hash and referred_by are not among them. Unset optionals
// appear as null, so the keys are the same for every user.
json user_json(const UserRow& u) {
  auto nullable = [](const auto& opt) -> json { return opt ? json(*opt) : json(nullptr); };
  return json{{"user_id", u.id},
              {"username", u.username},
              {"email", u.email},
              {"first_name", u.first_name},
              {"last_name", u.last_name},
              {"gender", u.gender},
              {"day_of_birth", nullable(u.day_of_birth)},
              {"country_id", nullable(u.country_id)},
              {"avatar_url", nullable(u.avatar_url)},
              {"referral_code", u.referral_code},
              {"created_at", u.created_at},
              {"is_twofactor_active", u.is_twofactor_active},
              {"is_confirmed", u.is_confirmed},
              {"role", u.role}};
}

}  // namespace bvx
