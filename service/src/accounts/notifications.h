#pragma once
// The account's notifications (welcome, referrals, balance and deposit notes): their SQL. Sending one
// to the account's open update sockets is the Wallet's notify, which also holds them back during a batch.
#include <string>

#include "core/db.h"
#include "core/http_types.h"

namespace bvx {

class Notifications {
 public:
  explicit Notifications(Db& db) : db_(db) {}
  // Stores a new unread notification and returns it as the client shows it.
  json add(long long user_id, const std::string& message, const std::string& kind);
  json list(long long user_id);  // newest first
  void read_all(long long user_id);

 private:
  Db& db_;
};

}  // namespace bvx
