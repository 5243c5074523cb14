#pragma once
// The wallet's calls: balance, deposits, withdrawals and statements.
#include <functional>
#include <string>

#include "wallet/chain.h"
#include "wallet/statements.h"

namespace bvx {

class Router;

// What the wallet's calls use of the rest of the service; all of it outlives the routes.
struct WalletContext {
  Wallet& wallet;  // balances
  ChainWallet& chain;
  Statements& statements;
  // Whether the account has two-factor authentication switched on.
  std::function<bool(long long user_id)> two_factor_active;
  // Checks a one-time code of the account's active secret and uses it up; refusals are ApiErrors.
  std::function<void(long long user_id, const std::string& code)> require_code;
};

void add_wallet_routes(WalletContext wallet, Router& router);

}  // namespace bvx
