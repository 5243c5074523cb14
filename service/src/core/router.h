#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/http_types.h"

namespace bvx {

enum class Access { Public, Optional, Signed };

using Handler = std::function<Response(Request&)>;
// Turns a bearer token into a user; empty when the token is missing, malformed, expired or revoked.
using Authenticator = std::function<std::optional<AuthUser>(const std::string& bearer)>;

class Router {
 public:
  // Pattern segments: literal, "{name}" (one segment) or a final "*" (the rest, in params["*"]).
  // `body_limit`: a larger body than the general limit this route reads into memory (pictures); 0: the
  // general limit.
  void add(const std::string& method, const std::string& pattern, Access access, Handler handler,
           size_t body_limit = 0);
  // A route whose body is written to a file as it arrives (Request::body_file) instead of being held in
  // memory, with its own size limit in place of the general one.
  void add_spooled(const std::string& method, const std::string& pattern, Access access, size_t body_limit,
                   Handler handler);
  struct Spooling {
    size_t body_limit = 0;
    Access access = Access::Public;
  };
  // What the server needs to know from the request line alone: whether the body is spooled, and how much.
  std::optional<Spooling> spooling(const std::string& method, const std::string& path) const;
  // The body limit of the route a request line leads to, when it has one of its own.
  std::optional<size_t> body_limit(const std::string& method, const std::string& path) const;
  void set_authenticator(Authenticator auth) { auth_ = std::move(auth); }
  // Runs around every matched handler (the data layer's per-request transaction).
  void set_wrapper(std::function<Response(const std::function<Response()>&)> wrap) { wrap_ = std::move(wrap); }
  void set_fallback(Handler handler) { fallback_ = std::move(handler); }

  // Never throws: every failure becomes a JSON error response.
  Response dispatch(Request& request) const;
  // Runs `body` as a matched handler runs (in the wrapper, failures turned into answers); for the second
  // half of a deferred answer.
  Response guarded(const Request& request, const std::function<Response()>& body) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
    size_t spool_limit = 0;  // 0: the body is read into memory
    size_t body_limit = 0;   // 0: the general limit
  };
  static bool match(const Route& route, const std::vector<std::string>& parts, Request& request);
  // The most specific route for the method (literal segments before parameters before a wildcard), its
  // parameters left in `request`; `path_known` is set when some route of another method matches.
  const Route* find(const std::string& method, const std::vector<std::string>& parts, Request& request,
                    bool* path_known) const;
  std::vector<Route> routes_;
  Authenticator auth_;
  std::function<Response(const std::function<Response()>&)> wrap_;
  Handler fallback_;
};

std::vector<std::string> split_path(const std::string& path);

}  // namespace bvx
