#pragma once
// The Polygon side of an account, kept locally: a deposit address per user, the MATIC balance, and a
// table of chain transfers standing in for the chain. BVX held "on chain" is the account's token balance
// (the Wallet), so a BVX deposit or withdrawal moves that balance and its ledger and is pushed on
// the update socket like any other change.
#include <optional>
#include <string>

#include "accounts/store.h"
#include "core/amount.h"
#include "core/db.h"
#include "wallet/ledger.h"

namespace bvx {

void migrate_wallet(Db& db);

enum class Asset { Bvx, Matic };
std::optional<Asset> parse_asset(const std::string& text);  // "bvx" / "matic", any case
std::string asset_name(Asset asset);                        // "bvx" / "matic"

// 40 hexadecimal digits with or without "0x" -> "0x" + the digits as given; nullopt otherwise, and also for
// mixed-case digits whose case is not the address's EIP-55 checksum (all lower or all upper case carries
// no checksum and is taken).
std::optional<std::string> normalise_chain_address(const std::string& text);

struct Withdrawal {
  long long user_id = 0;
  Asset asset = Asset::Bvx;
  Units amount = 0;
  std::string to_address;
};

class ChainWallet {
 public:
  ChainWallet(Db& db, Wallet& wallet) : db_(db), wallet_(wallet) {}

  // The user's deposit address, made on first use.
  std::string address(long long user_id);
  Units matic_balance(long long user_id);
  json wallet_json(long long user_id);
  bool any_pending_withdrawal(long long user_id);

  // An incoming transfer to a deposit address, as the chain would show it; credited when the service
  // next looks (credit_deposits). Returns the transfer id; nullopt when no account has that address.
  std::optional<long long> record_incoming(const std::string& deposit_address, Asset asset, Units amount);
  // Credits every incoming transfer not yet credited (of one user, or of all): balance, ledger,
  // notification and balance push. Returns how many were credited.
  int credit_deposits(std::optional<long long> user_id);

  // Refusals (checked before anything is written) are ApiErrors; the caller checks the one-time code
  // last so that a refused order does not use it up. Returns the transfer id.
  void check_withdrawal(const Withdrawal& w);
  long long withdraw(const Withdrawal& w);
  // An administrator settles a pending withdrawal: sent, or failed (the amount goes back).
  void settle_withdrawal(long long transfer_id, bool sent);

 private:
  Db& db_;
  Wallet& wallet_;
};

}  // namespace bvx
