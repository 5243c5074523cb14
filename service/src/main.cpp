#include <sys/resource.h>

#include <iostream>

#include "app.h"
#include "server.h"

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
