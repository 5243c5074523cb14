/*
 * Turns an administrator's command line into calls on the wallet and the database, and its outcome
 * into text and an exit code. A deposit is only recorded here as an incoming transfer; the balance
 * moves later, when credit_deposits runs. Commands that write do so inside one database
 * transaction. Exit codes are 0 for done, 1 for a refusal or failure at run time, and 2 for wrong
 * usage.
 */
#include "wallet/admin_commands.h"

#include <ostream>

#include "accounts/store.h"
#include "core/db.h"
#include "core/validation.h"
#include "wallet/chain.h"

namespace bvx {

// Must name the same commands as the branches of run_admin_command; a name accepted here without a
// branch there ends in "unknown command" and code 2.
bool is_admin_command(const std::string& name) {
  return name == "deposit" || name == "withdrawals" || name == "settle-withdrawal";
}

std::string admin_commands_help() {
  return "Administrator commands (operands first, then the settings, --data above all):\n"
         "  deposit ADDRESS|EMAIL AMOUNT [bvx|matic]  put a transfer of AMOUNT (decimal, e.g. 2.5) to the account's\n"
         "                                            deposit address on the stand-in chain; the service credits it\n"
         "                                            at its next look (Check Deposits, or its periodic scan)\n"
         "  withdrawals                               list pending withdrawals\n"
         "  settle-withdrawal ID sent|failed          settle a pending withdrawal (failed gives the amount back)\n";
}

int run_admin_command(Db& db, Store& store, ChainWallet& chain, const std::string& name,
                      const std::vector<std::string>& operands, std::ostream& out, std::ostream& err) {
  try {
    if (name == "deposit") {
      if (operands.size() < 2 || operands.size() > 3) {
        err << "usage: deposit ADDRESS|EMAIL AMOUNT [bvx|matic]\n";
        return 2;
      }
      // Parsed before the transaction opens, so wrong usage returns 2 without touching the
      // database.
      auto amount = parse_bvx(operands[1]);
      if (!amount || *amount <= 0) {
        err << "AMOUNT must be a decimal number above 0 with at most 18 decimals\n";
        return 2;
      }
      auto asset = parse_asset(operands.size() == 3 ? operands[2] : "bvx");
      if (!asset) {
        err << "the asset is bvx or matic\n";
        return 2;
      }
      // The lambda's return value becomes the exit code.
      return db.transaction([&] {
        std::string address = operands[0];
        // An "@" cannot occur in a hexadecimal address, so it tells the two operand forms apart.
        if (address.find('@') != std::string::npos) {
          auto user = store.user_by_email(lower(trim(address)));
          if (!user) {
            err << "no account with the e-mail address " << address << "\n";
            return 1;
          }
          // Creates the deposit address if the account has none yet, so the lookup in
          // record_incoming then finds it.
          address = chain.address(user->id);
        }
        auto id = chain.record_incoming(address, *asset, *amount);
        if (!id) {
          err << "no account has the deposit address " << address << "\n";
          return 1;
        }
        out << "transfer " << *id << ": " << format_bvx(*amount) << " " << asset_name(*asset) << " to " << address
            << " (credited at the service's next look)\n";
        return 0;
      });
    }
    if (name == "withdrawals") {
      for (const auto& r :
           db.query("SELECT t.id, u.email, t.asset, t.amount, t.counterparty, t.created_at FROM chain_transfers t "
                    "JOIN users u ON u.id = t.user_id WHERE t.direction = 'withdrawal' AND t.status = 'pending' ORDER "
                    "BY t.id")) {
        // An amount that does not parse is listed as its stored text, so the pending row stays
        // visible.
        auto units = parse_units(as_text(r[3]));
        out << as_int(r[0]) << "\t" << as_text(r[1]) << "\t" << (units ? format_bvx(*units) : as_text(r[3])) << " "
            << as_text(r[2]) << "\tto " << as_text(r[4]) << "\t" << as_text(r[5]) << "\n";
      }
      return 0;
    }
    if (name == "settle-withdrawal") {
      // Digits only and at most 18 of them: the largest long long has 19 digits, so std::stoll
      // below can neither overflow nor meet a sign.
      if (operands.size() != 2 || operands[0].empty() || operands[0].size() > 18 ||
          operands[0].find_first_not_of("0123456789") != std::string::npos ||
          (operands[1] != "sent" && operands[1] != "failed")) {
        err << "usage: settle-withdrawal ID sent|failed\n";
        return 2;
      }
      // Throws when the id is not a pending withdrawal; the catch below then reports it with code
      // 1 and the success line is not printed.
      db.transaction([&] { chain.settle_withdrawal(std::stoll(operands[0]), operands[1] == "sent"); });
      out << "withdrawal " << operands[0] << " " << operands[1] << "\n";
      return 0;
    }
  } catch (const std::exception& e) {
    err << name << ": " << e.what() << "\n";
    return 1;
  }
  err << "unknown command " << name << "\n";
  return 2;
}

}  // namespace bvx
