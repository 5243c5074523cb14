#pragma once
// Administrator commands of brennavox-service on a data folder (the running service may use it at the
// same time): the stand-in chain's deposits and the settling of withdrawals.
#include <iosfwd>
#include <string>
#include <vector>

namespace bvx {

class ChainWallet;
class Db;
class Store;

// True when `name` is one of the commands.
bool is_admin_command(const std::string& name);
std::string admin_commands_help();
// Runs the command with its operands on the data folder's database; returns the process exit code.
int run_admin_command(Db& db, Store& store, ChainWallet& chain, const std::string& name,
                      const std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

}  // namespace bvx
