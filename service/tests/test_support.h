#pragma once
// A real service on an ephemeral loopback port, and small blocking HTTP and WebSocket clients.
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/server.h"

namespace bvx::test {

using json = nlohmann::json;

struct TestOptions {
  bool seed = false;
  std::string client_dir;
  std::function<void(Settings&)> adjust;
};

class TestService {
 public:
  explicit TestService(const TestOptions& options = {});
  ~TestService();
  unsigned short port() const { return port_; }
  App& app() { return *app_; }
  const std::filesystem::path& data_dir() const { return dir_; }
  // Runs work on the service's event-loop thread and waits for it.
  void on_loop(const std::function<void()>& work);
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dir_;
  unsigned short port_ = 0;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::thread loop_;
};

struct HttpResult {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string header(const std::string& lower_name) const;
  json body_json() const { return json::parse(body, nullptr, false); }
};

HttpResult http(unsigned short port, const std::string& method, const std::string& target, const std::string& body = "",
                const std::map<std::string, std::string>& headers = {});
// POST with a JSON body.
HttpResult post(unsigned short port, const std::string& target, const json& body,
                const std::map<std::string, std::string>& headers = {});

class WsClient {
 public:
  WsClient();
  ~WsClient();
  // Opens the socket; false when the handshake fails.
  bool connect(unsigned short port, const std::string& target);
  void send(const std::string& text);
  // The next text message, or nullopt on timeout or close (then close_code() tells why).
  std::optional<std::string> read(int timeout_ms = 3000);
  int close_code() const { return close_code_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int close_code_ = 0;
};

// Helpers for the account flows.
// (clang-tidy sees the implicit moves of json throwing; nlohmann declares them noexcept.)
struct SignedIn {  // NOLINT(bugprone-exception-escape)
  std::string access_token;
  std::string refresh_cookie;  // "bvx_refresh=..."
  json user;
};
void register_user(unsigned short port, const std::string& email, const std::string& username,
                   const std::string& password = "Str0ng!Password");
SignedIn login(unsigned short port, const std::string& email, const std::string& password = "Str0ng!Password");
std::string cookie_pair(const std::string& set_cookie);  // "name=value" of a Set-Cookie header
std::string latest_mail(const std::filesystem::path& data_dir);

}  // namespace bvx::test
