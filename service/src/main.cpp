#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "core/app.h"
#include "core/server.h"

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
}  // namespace

int main(int argc, char** argv) {
  bvx::Settings settings;
  auto outcome = bvx::parse_settings(argc, argv, settings);
  if (outcome.help) {
    std::cout << bvx::help_text();
    return 0;
  }
  if (!outcome.ok) {
    std::cerr << "brennavox-service: " << outcome.message << std::endl;
    return 2;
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
