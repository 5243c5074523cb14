/*
 * Keeps deposits and withdrawals as rows of chain_transfers and moves balances to match. A deposit
 * goes from 'incoming' to 'completed' when credit_deposits adds it; a withdrawal is taken from the
 * balance when ordered, then goes from 'pending' to 'completed' or, with a refund, to 'failed'.
 * BVX moves through the Wallet, which also writes ledger lines, while MATIC is a column of
 * chain_accounts without ledger lines. The methods open no transaction themselves, so callers must
 * wrap the ones that write several rows.
 */
#include "wallet/chain.h"

#include <sodium.h>

#include <cctype>

#include "core/crypto.h"

namespace bvx {
namespace {

// Each byte gives two digits, high nibble first (0xA3 becomes "a3"), so the result is twice
// `bytes` long and lower case.
std::string random_hex(size_t bytes) {
  static const char* digits = "0123456789abcdef";
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

// Both domains reference users(id). Amounts are TEXT because they count 10^-18 units: a 64-bit
// integer column would already overflow a little above 9.22 BVX. The partial unique index
// chain_transfers_one_pending lets a user have many settled withdrawals but one pending at a time,
// whatever the code above it checks.
void migrate_wallet(Db& db) {
  db.migrate_domain("ledger",
                    {
                        // 1: the ledger of every balance change
                        R"sql(
CREATE TABLE ledger (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  amount TEXT NOT NULL,
  reason TEXT NOT NULL,
  track_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX ledger_user ON ledger(user_id);
)sql",
                    },
                    {2});
  db.migrate_domain("wallet", {
                                  // 1: deposit addresses and MATIC balances, chain transfers, statements
                                  R"sql(
CREATE TABLE chain_accounts (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  address TEXT NOT NULL UNIQUE,
  matic_balance TEXT NOT NULL DEFAULT '0',
  created_at TEXT NOT NULL
);
CREATE TABLE chain_transfers (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  direction TEXT NOT NULL,
  asset TEXT NOT NULL,
  amount TEXT NOT NULL,
  counterparty TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  tx_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  settled_at TEXT
);
CREATE INDEX chain_transfers_user ON chain_transfers(user_id);
CREATE UNIQUE INDEX chain_transfers_one_pending ON chain_transfers(user_id)
  WHERE direction = 'withdrawal' AND status = 'pending';
CREATE TABLE statements (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  from_date TEXT NOT NULL,
  to_date TEXT NOT NULL,
  until_date TEXT NOT NULL,
  status TEXT NOT NULL,
  html TEXT,
  ready_after_ms INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, from_date, to_date)
);
)sql",
                              });
}

std::optional<Asset> parse_asset(const std::string& text) {
  std::string t;
  for (unsigned char c : text) t.push_back(static_cast<char>(std::tolower(c)));
  if (t == "bvx") return Asset::Bvx;
  if (t == "matic") return Asset::Matic;
  return std::nullopt;
}

std::string asset_name(Asset asset) { return asset == Asset::Bvx ? "bvx" : "matic"; }

// Only a lower-case "0x" is stripped; with "0X" the text stays 42 characters long and is refused
// by the length check.
std::optional<std::string> normalise_chain_address(const std::string& text) {
  std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
  if (digits.size() != 40) return std::nullopt;
  bool upper = false, lower = false;
  for (unsigned char c : digits) {
    if (!std::isxdigit(c)) return std::nullopt;
    upper = upper || std::isupper(c);
    lower = lower || std::islower(c);
  }
  // Digits without letters, or with letters of one case, skip this check.
  if (upper && lower) {
    // A letter is upper case where the nibble of keccak256(lower-case hex) at its place is 8 or more.
    std::string plain;
    for (unsigned char c : digits) plain.push_back(static_cast<char>(std::tolower(c)));
    std::string hash = keccak256(plain);
    for (size_t i = 0; i < digits.size(); ++i) {
      if (!std::isalpha(static_cast<unsigned char>(digits[i]))) continue;
      // Two digits share one hash byte: digit 4 takes the high nibble of byte 2, digit 5 its low
      // nibble. With a nibble of 9 the letter must be upper case, with 3 lower case.
      unsigned nibble = (static_cast<unsigned char>(hash[i / 2]) >> (i % 2 == 0 ? 4 : 0)) & 0xF;
      if ((nibble >= 8) != static_cast<bool>(std::isupper(static_cast<unsigned char>(digits[i])))) return std::nullopt;
    }
  }
  return "0x" + digits;
}

// The address is random hexadecimal, not derived from a key pair. The new row also starts the
// account's MATIC balance at the column default '0', and later calls return the stored address.
std::string ChainWallet::address(long long user_id) {
  Db& db = db_;
  auto rows = db.query("SELECT address FROM chain_accounts WHERE user_id = ?", {user_id});
  if (!rows.empty()) return as_text(rows[0][0]);
  std::string address = "0x" + random_hex(20);
  db.run("INSERT INTO chain_accounts (user_id, address, created_at) VALUES (?,?,?)",
         {user_id, address, iso_time(unix_now())});
  return address;
}

// An account without a chain row simply holds 0. Malformed text throws instead of counting as 0,
// since callers write back a sum based on this value and would overwrite the stored one.
Units ChainWallet::matic_balance(long long user_id) {
  auto rows = db_.query("SELECT matic_balance FROM chain_accounts WHERE user_id = ?", {user_id});
  if (rows.empty()) return 0;
  auto units = parse_units(as_text(rows[0][0]));
  if (!units) throw std::runtime_error("stored MATIC balance is not an integer");
  return *units;
}

// "balance" is MATIC and "tokenBalance" is BVX, both in whole 10^-18 units. Reading this can
// write, because address() creates a missing row.
json ChainWallet::wallet_json(long long user_id) {
  std::string addr = address(user_id);
  return json{{"address", addr},
              {"balance", format_units(matic_balance(user_id))},
              {"tokenBalance", format_units(wallet_.balance(user_id).balance)}};
}

bool ChainWallet::any_pending_withdrawal(long long user_id) {
  return !db_.query(
                 "SELECT 1 FROM chain_transfers WHERE user_id = ? AND direction = 'withdrawal' AND status = 'pending'",
                 {user_id})
              .empty();
}

std::optional<long long> ChainWallet::record_incoming(const std::string& deposit_address, Asset asset, Units amount) {
  if (amount <= 0) throw std::invalid_argument("a deposit must be more than 0");
  Db& db = db_;
  // Stored addresses are lower case; NOCASE also matches one typed in checksum case.
  auto rows = db.query("SELECT user_id FROM chain_accounts WHERE address = ? COLLATE NOCASE", {deposit_address});
  if (rows.empty()) return std::nullopt;
  // No balance changes here: the row waits as 'incoming' until credit_deposits picks it up.
  db.run(
      "INSERT INTO chain_transfers (user_id, direction, asset, amount, counterparty, status, tx_hash, created_at) "
      "VALUES (?, 'deposit', ?, ?, '', 'incoming', ?, ?)",
      {as_int(rows[0][0]), asset_name(asset), format_units(amount), "0x" + random_hex(32), iso_time(unix_now())});
  return db.last_insert_id();
}

// Works through the incoming rows in id order: mark the row completed, add the amount, then
// notify. The mark and the credit must commit together, or a failure between them would leave a
// completed deposit that was never added.
int ChainWallet::credit_deposits(std::optional<long long> user_id) {
  Db& db = db_;
  std::string sql =
      "SELECT id, user_id, asset, amount FROM chain_transfers WHERE direction = 'deposit' AND status = 'incoming'";
  std::vector<SqlValue> params;
  if (user_id) {
    sql += " AND user_id = ?";
    params.emplace_back(*user_id);
  }
  int credited = 0;
  for (const auto& r : db.query(sql + " ORDER BY id", params)) {
    long long id = as_int(r[0]), owner = as_int(r[1]);
    auto asset = parse_asset(as_text(r[2]));
    auto amount = parse_units(as_text(r[3]));
    // A malformed row is skipped before it is marked, so it stays 'incoming' and is looked at
    // again on the next call.
    if (!asset || !amount || *amount <= 0) continue;
    // Marked first: a transfer is credited once even if two looks overlap.
    if (db.run("UPDATE chain_transfers SET status = 'completed', settled_at = ? WHERE id = ? AND status = 'incoming'",
               {iso_time(unix_now()), id}) == 0) {
      continue;
    }
    if (*asset == Asset::Bvx) {
      wallet_.credit(owner, *amount, "deposit", std::nullopt);
    } else {
      // Makes sure the chain_accounts row exists; the UPDATE below would otherwise match nothing
      // and lose the amount.
      address(owner);
      db.run("UPDATE chain_accounts SET matic_balance = ? WHERE user_id = ?",
             {format_units(matic_balance(owner) + *amount), owner});
    }
    wallet_.notify(owner,
                   "Deposit of " + format_bvx(*amount) + (*asset == Asset::Bvx ? " BVX" : " MATIC") + " received.",
                   "deposit");
    ++credited;
  }
  return credited;
}

// Writes nothing, so a caller can run it ahead of its other checks. Asking for the whole balance
// is allowed: with 5 available, 5 passes and 6 is refused.
void ChainWallet::check_withdrawal(const Withdrawal& w) {
  if (w.amount <= 0) throw ApiError(400, "Withdraw amount must be more than 0.");
  if (any_pending_withdrawal(w.user_id)) {
    throw ApiError(409, "You already have a pending withdrawal. Wait until it has been sent.");
  }
  Units available = w.asset == Asset::Bvx ? wallet_.balance(w.user_id).balance : matic_balance(w.user_id);
  if (w.amount > available) throw ApiError(400, "Cannot issue withdraw due to insufficient funds.");
}

long long ChainWallet::withdraw(const Withdrawal& w) {
  // Repeated here even if the caller has already checked: charge() takes only what is there, so
  // without this an order for 5 on a balance of 3 would take 3 and still record 5.
  check_withdrawal(w);
  Db& db = db_;
  if (w.asset == Asset::Bvx) {
    wallet_.charge(w.user_id, w.amount, "withdrawal", std::nullopt);
  } else {
    db.run("UPDATE chain_accounts SET matic_balance = ? WHERE user_id = ?",
           {format_units(matic_balance(w.user_id) - w.amount), w.user_id});
  }
  // The amount has already left the balance, so it cannot be spent while the order is pending.
  // tx_hash stays empty until the withdrawal is settled as sent.
  db.run(
      "INSERT INTO chain_transfers (user_id, direction, asset, amount, counterparty, status, tx_hash, created_at) "
      "VALUES (?, 'withdrawal', ?, ?, ?, 'pending', '', ?)",
      {w.user_id, asset_name(w.asset), format_units(w.amount), w.to_address, iso_time(unix_now())});
  return db.last_insert_id();
}

// Settling as sent leaves the balance alone, since withdraw() already took the amount; settling as
// failed adds the same amount back.
void ChainWallet::settle_withdrawal(long long transfer_id, bool sent) {
  Db& db = db_;
  auto rows = db.query(
      "SELECT user_id, asset, amount FROM chain_transfers WHERE id = ? AND direction = 'withdrawal' AND status = "
      "'pending'",
      {transfer_id});
  // A settled withdrawal is no longer 'pending', so a second call ends here and cannot refund
  // twice.
  if (rows.empty()) throw std::invalid_argument("no pending withdrawal with id " + std::to_string(transfer_id));
  long long owner = as_int(rows[0][0]);
  auto asset = parse_asset(as_text(rows[0][1]));
  auto amount = parse_units(as_text(rows[0][2]));
  if (!asset || !amount) throw std::runtime_error("stored withdrawal is malformed");
  db.run("UPDATE chain_transfers SET status = ?, tx_hash = ?, settled_at = ? WHERE id = ?",
         {std::string(sent ? "completed" : "failed"), sent ? "0x" + random_hex(32) : std::string(),
          iso_time(unix_now()), transfer_id});
  std::string what = format_bvx(*amount) + (*asset == Asset::Bvx ? " BVX" : " MATIC");
  if (sent) {
    wallet_.notify(owner, "Your withdrawal of " + what + " has been sent.", "withdrawal");
    return;
  }
  if (*asset == Asset::Bvx) {
    // The separate reason keeps the refund apart from deposits in the ledger, and the original
    // "withdrawal" line stays as it was.
    wallet_.credit(owner, *amount, "withdrawal_refund", std::nullopt);
  } else {
    db.run("UPDATE chain_accounts SET matic_balance = ? WHERE user_id = ?",
           {format_units(matic_balance(owner) + *amount), owner});
  }
  wallet_.notify(owner, "Your withdrawal of " + what + " failed; the amount is back in your wallet.", "withdrawal");
}

}  // namespace bvx
