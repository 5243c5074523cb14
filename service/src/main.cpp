#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/server.h"
#include "wallet/admin_commands.h"

namespace {
// With --port 0 the port is chosen before anything else, so that the default origins and the addresses
// the service hands out (signed audio, mailed links) name the port it really listens on.
int pick_free_port(const std::string& bind) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, bind.c_str(), &addr.sin_addr) != 1) addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}
// Every few seconds, on the event loop: credit deposits that appeared on the stand-in chain (pushing the
// new balances), produce the statements whose time has come, and carry out account deletions that are due.
class Housekeeping {
 public:
  Housekeeping(bvx::App& app, bvx::HttpServer& server, int interval) {
    if (interval <= 0) return;
    worker_ = std::thread([this, &app, &server, interval] {
      std::unique_lock guard(lock_);
      while (!wake_.wait_for(guard, std::chrono::seconds(interval), [this] { return stop_; })) {
        server.post([&app] {
          try {
            app.db().transaction([&] { app.chain().credit_deposits(std::nullopt); });
            app.db().transaction([&] { app.statements().produce_due(std::nullopt, bvx::unix_now_ms()); });
            bvx::carry_out_deletions(app.accounts());
          } catch (const std::exception& e) {
            std::cerr << "housekeeping: " << e.what() << std::endl;
          }
        });
      }
    });
  }
  ~Housekeeping() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

int main(int argc, char** argv) {
  // "brennavox-service COMMAND OPERANDS... [settings]": an administrator command on the data folder.
  std::string command;
  std::vector<std::string> operands;
  std::vector<char*> setting_args{argv[0]};
  if (argc > 1 && bvx::is_admin_command(argv[1])) {
    command = argv[1];
    int i = 2;
    for (; i < argc && std::string(argv[i]).rfind("--", 0) != 0; ++i) operands.emplace_back(argv[i]);
    for (; i < argc; ++i) setting_args.push_back(argv[i]);
  } else {
    setting_args.assign(argv, argv + argc);
  }
  bvx::Settings settings;
  auto outcome = bvx::parse_settings(static_cast<int>(setting_args.size()), setting_args.data(), settings);
  if (outcome.help) {
    std::cout << bvx::help_text() << "\n" << bvx::admin_commands_help();
    return 0;
  }
  if (!outcome.ok) {
    std::cerr << "brennavox-service: " << outcome.message << std::endl;
    return 2;
  }
  if (!command.empty()) {
    // A mistyped --data must not quietly create an empty data folder and report the account unknown.
    if (!std::filesystem::exists(std::filesystem::path(settings.data_dir) / "service.db")) {
      std::cerr << "brennavox-service: no data folder at " << settings.data_dir << " (give --data)" << std::endl;
      return 2;
    }
    settings.quiet = true;
    settings.seed.clear();
    settings.finalize(argv[0]);
    try {
      bvx::App app(settings);
      return bvx::run_admin_command(app.db(), app.store(), app.chain(), command, operands, std::cout, std::cerr);
    } catch (const std::exception& e) {
      std::cerr << "brennavox-service: " << e.what() << std::endl;
      return 1;
    }
  }
  if (settings.port == 0) settings.port = pick_free_port(settings.bind);
  settings.finalize(argv[0]);
  // Every socket is a descriptor: allow as many as the hard limit lets us (thousands of listeners).
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    bvx::App app(settings);
    bvx::HttpServer server(app);
    unsigned short port = server.listen(settings.bind, settings.port);
    server.stop_on_signals();
    Housekeeping housekeeping(app, server, settings.deposit_scan_interval);
    if (!settings.quiet) {
      std::cout << "brennavox-service listening on http://" << settings.bind << ":" << port << " (data "
                << settings.data_dir << ")" << std::endl;
    }
    server.run();
  } catch (const std::exception& e) {
    std::cerr << "brennavox-service: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
