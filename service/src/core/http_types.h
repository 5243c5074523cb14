#pragma once
// Plain request/response records shared by the router and every handler; no networking types here so
// that handlers compile without Beast.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace bvx {

using json = nlohmann::json;

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct AuthUser {
  long long user_id = 0;
  long long session_id = 0;
};

struct Request {
  std::string method;                        // "GET", "POST", ...
  std::string target;                        // raw target with query
  std::string path;                          // decoded path without query
  std::map<std::string, std::string> query;  // decoded query values
  std::map<std::string, std::string, CaseLess> headers;
  std::string body;
  // Set instead of `body` on routes whose bodies are spooled to disk (large uploads); the file is removed
  // once the handler returns, so a handler keeps what it needs by moving it away.
  std::string body_file;
  std::string remote_ip;
  std::map<std::string, std::string> params;  // from the route pattern
  std::optional<AuthUser> user;               // set before the handler runs when a bearer is valid

  std::string header(const std::string& name) const;
  std::string query_value(const std::string& name) const;
  // The body as a JSON object; an empty body is an empty object. Malformed JSON -> ApiError 400.
  json json_body() const;
  std::optional<std::string> cookie(const std::string& name) const;
};

struct Response;

// Slow work a handler hands off. `work` runs on a worker thread and touches only what it captured (files,
// media tools, hashing); `finish` then runs on the event loop like a handler of its own, in a transaction
// of its own, and makes the answer. A failure of either becomes the answer as a handler's would.
struct Deferred {
  std::function<void()> work;
  std::function<Response()> finish;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  static Response json_value(const json& value, int status = 200);
  static Response error(int status, const json& detail);
  static Response redirect(const std::string& location, int status = 303);
  // An answer given once `work` has run off the event loop (see Deferred).
  static Response later(std::function<void()> work, std::function<Response()> finish);
  std::shared_ptr<Deferred> deferred;
  void set_header(const std::string& name, const std::string& value);
};

// A failure a handler reports: the status and the `detail` of the JSON body (a text, or a list of items
// with `msg` for validation failures).
struct ApiError : std::runtime_error {
  int status;
  json detail;
  ApiError(int status_, json detail_)
      : std::runtime_error(detail_.is_string() ? detail_.get<std::string>() : "validation error"),
        status(status_),
        detail(std::move(detail_)) {}
};

// One validation item in the list form of `detail`.
json validation_item(const std::string& field, const std::string& msg);
[[noreturn]] void fail_validation(const std::string& field, const std::string& msg);

// Field readers for JSON bodies: a missing or mistyped field is a 422 with the field named.
std::string require_string(const json& body, const std::string& field);
std::optional<std::string> optional_string(const json& body, const std::string& field);
// An integer query value within [min, max]; `fallback` when absent; otherwise a 422 naming the key.
int query_int(const Request& req, const std::string& name, int fallback, int min, int max);

std::string url_decode(const std::string& text, bool plus_is_space);
std::string url_encode(const std::string& text);
std::map<std::string, std::string> parse_query(const std::string& query);

}  // namespace bvx
