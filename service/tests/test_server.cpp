/*
 * Runs the real app and HTTP server inside the test process, with a temporary directory and a
 * loopback port for each TestService. The server loop has its own thread; on_loop() carries test
 * code over to it and waits, which keeps access to the app on that one thread. The other helpers
 * go through the public HTTP endpoints to register and sign in, or read the mails written to the
 * outbox directory.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace bvx::test {
namespace fs = std::filesystem;

namespace {
// The port is left at 0, so the system picks a free one and getsockname() tells which. The number
// is needed before the server listens, because the allowed origins contain it.
unsigned short free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port for the test service");
  return ntohs(addr.sin_port);
}
}  // namespace

TestService::TestService(const TestOptions& options) {
  char tmpl[] = "/tmp/bvx-test-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  Settings s;
  s.quiet = true;
  s.port = free_port();
  s.data_dir = (dir_ / "data").string();
  s.media_cache = BRENNAVOX_TEST_MEDIA_CACHE;
  s.client_dir = options.client_dir;
  s.seed_tracks = 3;
  if (options.seed) s.seed = "demo";
  s.origins = {"app://app", "http://127.0.0.1:" + std::to_string(s.port)};
  // Runs after the defaults above, so a test can override them, and before finalize() and the App
  // see the settings.
  if (options.adjust) options.adjust(s);
  s.finalize("");
  app_ = std::make_unique<App>(s);
  server_ = std::make_unique<HttpServer>(*app_);
  port_ = server_->listen("127.0.0.1", s.port);
  loop_ = std::thread([this] { server_->run(); });
}

TestService::~TestService() {
  // Stop and join first, so the loop no longer uses the objects. The server was built on *app_ and
  // goes before it; the directory goes last.
  server_->stop();
  loop_.join();
  server_.reset();
  app_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void TestService::on_loop(const std::function<void()>& work) {
  std::promise<void> done;
  // Capturing by reference works because this call waits for the job. An exception from `work` is
  // rethrown in the test's thread. Calling on_loop() from inside such a job would wait for itself
  // forever.
  server_->post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

std::string HttpResult::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string{} : it->second;
}

HttpResult post(unsigned short port, const std::string& target, const json& body,
                const std::map<std::string, std::string>& headers) {
  auto h = headers;
  // emplace() keeps a Content-Type the caller has already set.
  h.emplace("Content-Type", "application/json");
  return http(port, "POST", target, body.dump(), h);
}

void register_user(unsigned short port, const std::string& email, const std::string& username,
                   const std::string& password) {
  auto r = post(port, "/v1/auth/register",
                {{"email", email},
                 {"password", password},
                 {"username", username},
                 {"first_name", "TEST"},
                 {"last_name", "USER"},
                 {"gender", "PRIVATE"},
                 {"day_of_birth", "1999-05-05"},
                 {"referral_code", ""}});
  if (r.status != 201) throw std::runtime_error("register failed: " + std::to_string(r.status) + " " + r.body);
}

SignedIn login(unsigned short port, const std::string& email, const std::string& password) {
  auto r = post(port, "/v1/auth/login", {{"email", email}, {"password", password}});
  if (r.status != 200) throw std::runtime_error("login failed: " + std::to_string(r.status) + " " + r.body);
  auto j = r.body_json();
  return {j["signin_data"]["access_token"][0], cookie_pair(r.header("set-cookie")), j["user"]};
}

// `sid=abc; Path=/` gives `sid=abc`. Without a semicolon find() returns npos and the whole text is
// kept.
std::string cookie_pair(const std::string& set_cookie) { return set_cookie.substr(0, set_cookie.find(';')); }

std::string latest_mail(const fs::path& data_dir) {
  fs::path newest;
  for (const auto& e : fs::directory_iterator(data_dir / "data" / "outbox")) {
    // Newest means the greatest file name, not the file time. With an empty outbox no file is
    // opened and the result is an empty string.
    if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
  }
  std::ifstream in(newest);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace bvx::test
