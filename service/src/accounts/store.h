#pragma once
// Accounts and their sessions: users, sessions and one-use mail tokens (bound parameters only).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/amount.h"  // NewUser::balance
#include "core/db.h"
#include "core/http_types.h"

namespace bvx {

struct UserRow {
  long long id = 0;
  std::string email;
  std::string username;
  std::string password_hash;
  std::string first_name, last_name, gender;
  std::optional<std::string> day_of_birth;
  std::optional<long long> country_id;
  std::optional<std::string> avatar_url;
  std::string referral_code;
  std::optional<long long> referred_by;
  std::string role;
  bool is_confirmed = false;
  bool is_twofactor_active = false;
  std::string created_at;
};

struct NewUser {
  std::string email, username, password_hash, first_name, last_name, gender;
  std::optional<std::string> day_of_birth;
  std::string role = "user";
  bool confirmed = false;
  Units balance = 0;
};

struct SessionRow {
  long long id = 0;
  long long user_id = 0;
  long long expires_at = 0;
  bool revoked = false;
};

class Store {
 public:
  explicit Store(Db& db) : db_(db) {}
  Db& db() { return db_; }

  // Users
  long long create_user(const NewUser& user);
  std::optional<UserRow> user_by_id(long long id);
  std::optional<UserRow> user_by_email(const std::string& email);
  std::optional<UserRow> user_by_username(const std::string& username);
  std::optional<UserRow> user_by_referral_code(const std::string& code);
  void set_password_hash(long long user_id, const std::string& hash);
  void set_confirmed(long long user_id);
  void set_referred_by(long long user_id, long long referrer_id);
  long long count_users();

  // Sessions: the refresh credential is stored only as a hash.
  long long create_session(long long user_id, const std::string& refresh_hash, long long expires_at,
                           const std::string& browser, const std::string& os, const std::string& ip);
  std::optional<SessionRow> session_by_refresh_hash(const std::string& hash);
  std::optional<SessionRow> session_by_id(long long id);
  void rotate_session(long long id, const std::string& new_hash, long long expires_at);
  bool revoke_session(long long user_id, long long session_id);  // false when not the user's live session
  void revoke_all_sessions(long long user_id);
  // Told of each revocation as it is written (no session: all of the account's), so that whatever still
  // runs on an ended session can stop at once rather than at the expiry of its access token.
  using RevocationListener = std::function<void(long long user_id, std::optional<long long> session_id)>;
  void on_revoked(RevocationListener listener) { revoked_ = std::move(listener); }
  json sessions_json(long long user_id, long long current_session, long long now);

  // One-use mail tokens (confirmation, password reset)
  void create_mail_token(const std::string& hash, long long user_id, const std::string& purpose, long long expires);
  // The account of a token that is still usable, leaving it so; consume_mail_token uses it up.
  std::optional<long long> mail_token_user(const std::string& hash, const std::string& purpose, long long now);
  std::optional<long long> consume_mail_token(const std::string& hash, const std::string& purpose, long long now);

 private:
  std::optional<UserRow> user_where(const std::string& clause, const SqlValue& value);
  Db& db_;
  RevocationListener revoked_;
};

json user_json(const UserRow& user);

}  // namespace bvx
