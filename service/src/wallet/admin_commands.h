#pragma once
// Administrator commands of brennavox-service on a data folder (the running service may use it at the
// same time): the stand-in chain's deposits and the settling of withdrawals.
#include <iosfwd>
#include <string>
#include <vector>

namespace bvx {

class App;

// True when `name` is one of the commands.
bool is_admin_command(const std::string& name);
std::string admin_commands_help();
// Runs the command with its operands; returns the process exit code.
int run_admin_command(App& app, const std::string& name, const std::vector<std::string>& operands, std::ostream& out,
                      std::ostream& err);

}  // namespace bvx
