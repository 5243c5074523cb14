/*
 * Changes BVX balances, records each change as a ledger line and tells the account's subscribers.
 * Charge and credit read the balance, work out the new state, write line and balance, then push.
 * While a hold is active, pushes and notifications collect in held_ until release() sends them or
 * discard() drops them. The read and the write are separate statements, so both belong in one
 * transaction of the caller.
 */
#include "wallet/ledger.h"

#include "core/crypto.h"

namespace bvx {

Balance Ledger::balance(long long user_id) {
  auto rows = db_.query("SELECT balance, blocked, low_balance_notified FROM users WHERE id = ?", {user_id});
  if (rows.empty()) throw ApiError(404, "User not found");
  auto units = parse_units(as_text(rows[0][0]));
  if (!units) throw std::runtime_error("stored balance is not an integer");
  return Balance{*units, as_int(rows[0][1]) != 0, as_int(rows[0][2]) != 0};
}

// Overwrites all three columns, so a caller must pass on the flags it does not mean to change.
void Ledger::set_balance(long long user_id, Units balance, bool blocked, bool low_balance_notified) {
  db_.run(
      "UPDATE users SET balance = ?, blocked = ?, low_balance_notified = ? WHERE id = ?",
      {format_units(balance), static_cast<long long>(blocked), static_cast<long long>(low_balance_notified), user_id});
}

void Ledger::add(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track) {
  db_.run("INSERT INTO ledger (user_id, amount, reason, track_id, created_at) VALUES (?,?,?,?,?)",
          {user_id, format_units(amount), reason, track ? SqlValue(*track) : SqlValue(nullptr), iso_time(unix_now())});
}

// Charging 5 from a balance of 3 takes 3, leaves 0, sets `blocked` and returns 3; the ledger line
// holds -3, not -5. At a balance of 0 or less nothing is taken and no line is written.
Units Wallet::charge(long long user_id, Units amount, const std::string& reason,
                     const std::optional<std::string>& track) {
  if (amount <= 0) return 0;
  Balance b = ledger_.balance(user_id);
  Units taken = amount < b.balance ? amount : b.balance;
  if (taken < 0) taken = 0;
  Units after = b.balance - taken;
  bool blocked = after <= 0;
  bool low_notified = b.low_balance_notified;
  if (taken > 0) ledger_.add(user_id, -taken, reason, track);
  // Fires only on the charge that crosses the mark: with a mark of 10, going from 12 to 9
  // notifies, and 9 to 8 does not. The flag is saved before notify().
  if (!low_notified && after < settings_.low_balance && b.balance >= settings_.low_balance) {
    low_notified = true;
    ledger_.set_balance(user_id, after, blocked, low_notified);
    notify(user_id, "Your BVX balance is running low. Vote on tracks or top up to keep listening.", "low_balance");
  } else {
    ledger_.set_balance(user_id, after, blocked, low_notified);
  }
  if (taken > 0 || blocked != b.blocked) push_balance(user_id);
  return taken;
}

void Wallet::credit(long long user_id, Units amount, const std::string& reason,
                    const std::optional<std::string>& track) {
  if (amount <= 0) return;
  Balance b = ledger_.balance(user_id);
  Units after = b.balance + amount;
  // The flag clears once the balance is back at the mark or above, which arms the notice for the
  // next fall.
  bool low_notified = b.low_balance_notified && after < settings_.low_balance;
  ledger_.add(user_id, amount, reason, track);
  ledger_.set_balance(user_id, after, after <= 0, low_notified);
  push_balance(user_id);
}

json Wallet::balance_json(long long user_id) {
  Balance b = ledger_.balance(user_id);
  return json{{"balance", format_units(b.balance)}, {"blocked", b.blocked}};
}

// While held only the user id is kept, so the balance is read at release and several changes lead
// to one push.
void Wallet::push_balance(long long user_id) {
  if (held_) {
    held_->balances.insert(user_id);
    return;
  }
  if (hub_.subscribers(user_id) == 0) return;
  hub_.publish(user_id, "balance", balance_json(user_id));
}

void Wallet::notify(long long user_id, const std::string& message, const std::string& kind) {
  // The record is added at once even during a hold; only its publishing waits.
  json record = notifications_.add(user_id, message, kind);
  if (held_) {
    held_->notes.emplace_back(user_id, std::move(record));
    return;
  }
  hub_.publish(user_id, "notification", json::array({record}));
}

// A hold started while another is active throws away what the first had collected.
void Wallet::hold() { held_.emplace(); }

void Wallet::release() {
  if (!held_) return;
  // Moved out and reset first: with held_ still set, push_balance below would queue the ids again
  // instead of publishing them.
  Held sent = std::move(*held_);
  held_.reset();
  for (auto& [user_id, record] : sent.notes) hub_.publish(user_id, "notification", json::array({record}));
  for (long long user_id : sent.balances) push_balance(user_id);
}

void Wallet::discard() { held_.reset(); }

// Balance ids collected after the mark stay: an extra push merely sends the current balance again.
void Wallet::drop_notes_after(size_t mark) {
  if (held_ && held_->notes.size() > mark) held_->notes.resize(mark);
}

}  // namespace bvx
