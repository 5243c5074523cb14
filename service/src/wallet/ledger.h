#pragma once
// Balances and their ledger. The Wallet writes each charge or credit as a ledger line and the new
// balance together, inside the caller's transaction (a request's or a heartbeat batch's), so the two
// commit or roll back as one. The balance stays on the account's row (users.balance) and the lines in
// the ledger table, as a data folder has always kept them; both are integer text in 10^-18 BVX.
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accounts/notifications.h"
#include "core/amount.h"
#include "core/db.h"
#include "core/http_types.h"
#include "core/hub.h"
#include "core/settings.h"

namespace bvx {

struct Balance {
  Units balance = 0;
  bool blocked = false;
  bool low_balance_notified = false;
};

// The SQL of balances and ledger lines.
class Ledger {
 public:
  explicit Ledger(Db& db) : db_(db) {}
  Balance balance(long long user_id);  // 404 for an unknown account
  void set_balance(long long user_id, Units balance, bool blocked, bool low_balance_notified);
  void add(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track);

 private:
  Db& db_;
};

class Wallet {
 public:
  Wallet(Ledger& ledger, Notifications& notifications, Hub& hub, const Settings& settings)
      : ledger_(ledger), notifications_(notifications), hub_(hub), settings_(settings) {}
  Balance balance(long long user_id) { return ledger_.balance(user_id); }
  // Takes up to `amount` from the user (never below zero). Reaching zero sets `blocked`; falling below the
  // low-balance mark sends one notification. Returns what was actually taken.
  Units charge(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track);
  // Adds to the balance; a positive balance clears `blocked`.
  void credit(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track);
  json balance_json(long long user_id);
  void push_balance(long long user_id);
  void notify(long long user_id, const std::string& message, const std::string& kind);

  // Between hold() and the end of the hold, balance pushes and notifications wait instead of going out:
  // a batch sends them once its transaction has committed, one balance push per account.
  void hold();
  void release();  // sends what waited
  void discard();  // forgets what waited (the batch was rolled back)
  // Notifications waiting so far, and forgetting the ones after such a mark (one heartbeat rolled back).
  size_t held_notes() const { return held_ ? held_->notes.size() : 0; }
  void drop_notes_after(size_t mark);

 private:
  struct Held {
    std::unordered_set<long long> balances;
    std::vector<std::pair<long long, json>> notes;
  };
  Ledger& ledger_;
  Notifications& notifications_;
  Hub& hub_;
  const Settings& settings_;
  std::optional<Held> held_;
};

}  // namespace bvx
