/*
 * Implements the helpers of the request and response records, and the router that turns a Request
 * into a Response. dispatch() splits the path, lets find() and match() pick the most specific
 * route, resolves the bearer's user where the route is not public, and runs the handler through
 * guarded(), which turns exceptions into JSON error answers. body_limit() and spooling() choose
 * through the same find(), so their answers concern the route that dispatch() would run. Route
 * patterns and request paths must both go through split_path(), since matching compares segment by
 * segment.
 */
#include "core/router.h"

#include "core/db.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace bvx {

namespace {

// The real cause goes to the log only; the client gets a fixed text. Both ways guarded()
// recognises a full disk end here.
Response storage_full(const Request& request, const std::exception& e) {
  std::cerr << "error: " << request.method << " " << request.path << ": " << e.what() << std::endl;
  return Response::error(507, "The service's storage is full, so nothing was saved. Try again later.");
}

}  // namespace

// Ignoring case makes "Cookie" and "cookie" one key, so header() finds a name however the client
// spelled it.
bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

// An absent key and an empty value both come back as an empty string, so callers cannot tell them
// apart here.
std::string Request::query_value(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string{} : it->second;
}

json Request::json_body() const {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  // With exceptions turned off, a syntax error yields a discarded value, which becomes a 400.
  // Valid JSON of another type, such as [1], is a 422 instead.
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) throw ApiError(400, "Malformed JSON body");
  if (!parsed.is_object()) throw ApiError(422, json::array({validation_item("body", "Expected a JSON object")}));
  return parsed;
}

std::optional<std::string> Request::cookie(const std::string& name) const {
  std::string all = header("Cookie");
  size_t pos = 0;
  // For "a=1; b=2" the first piece is "a=1"; the second is " b=2", whose leading space is stripped
  // before the name is compared. The first cookie with the name wins.
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    size_t eq = part.find('=');
    // Only the first equals sign separates name from value, so a value may itself contain more of
    // them.
    if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    pos = end + 1;
  }
  return std::nullopt;
}

Response Response::later(std::function<void()> work, std::function<Response()> finish) {
  Response r;
  // Status and body keep their defaults here, because the real answer is the Response that finish
  // returns.
  r.deferred = std::make_shared<Deferred>(Deferred{std::move(work), std::move(finish)});
  return r;
}

Response Response::json_value(const json& value, int status) {
  Response r;
  r.status = status;
  r.body = value.dump();
  return r;
}

Response Response::error(int status, const json& detail) { return json_value(json{{"detail", detail}}, status); }

Response Response::redirect(const std::string& location, int status) {
  Response r = json_value(json{{"location", location}}, status);
  r.set_header("Location", location);
  return r;
}

// Appends without replacing, so the same name set twice gives two headers, as several Set-Cookie
// headers need.
void Response::set_header(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }

json validation_item(const std::string& field, const std::string& msg) {
  return json{{"loc", json::array({"body", field})}, {"msg", msg}, {"type", "value_error"}};
}

void fail_validation(const std::string& field, const std::string& msg) {
  throw ApiError(422, json::array({validation_item(field, msg)}));
}

std::string require_string(const json& body, const std::string& field) {
  auto it = body.find(field);
  // fail_validation() does not return, so past this line the iterator points at a real value. An
  // explicit null counts as missing.
  if (it == body.end() || it->is_null()) fail_validation(field, "Field required");
  if (!it->is_string()) fail_validation(field, "Input should be a valid string");
  return it->get<std::string>();
}

std::optional<std::string> optional_string(const json& body, const std::string& field) {
  auto it = body.find(field);
  // Null and absent both mean "not given"; a value of another type is still a 422 and is not
  // ignored.
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail_validation(field, "Input should be a valid string");
  return it->get<std::string>();
}

int query_int(const Request& req, const std::string& name, int fallback, int min, int max) {
  std::string text = req.query_value(name);
  if (text.empty()) return fallback;
  try {
    size_t used = 0;
    long v = std::stol(text, &used);
    // The used count rejects trailing text: "12abc" parses as 12 but uses 2 of 5 characters. The
    // range check on the long comes before the cast, so the cast to int cannot lose anything.
    if (used == text.size() && v >= min && v <= max) return static_cast<int>(v);
  } catch (...) {
  }
  throw ApiError(422, json::array({json{{"loc", json::array({"query", name})},
                                        {"msg", "Input should be an integer from " + std::to_string(min) + " to " +
                                                    std::to_string(max)},
                                        {"type", "value_error"}}}));
}

std::string url_decode(const std::string& text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape is decoded only when two hex digits follow, so "%20" becomes a space while "%4" or
    // "%zz" passes through unchanged.
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string url_encode(const std::string& text) {
  std::string out;
  // Unsigned bytes keep values above 127 positive, which isalnum requires and which gives two hex
  // digits: the UTF-8 bytes of an accented e become "%C3%A9". Four chars hold the percent sign,
  // two digits and the terminator.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(const std::string& query) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(pos, end - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key or
      // value. Without an equals sign the whole pair is the key and the value is empty.
      std::string key = url_decode(pair.substr(0, eq), true);
      std::string value = eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1), true);
      // emplace keeps the first of duplicate keys: "a=1&a=2" gives 1.
      out.emplace(std::move(key), std::move(value));
    }
    if (end == query.size()) break;
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    // Empty segments inside the path are dropped: "/a//b" gives a, b, and "/a/" gives a plus the
    // empty segment added below. A lone "/" gives no segments.
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  // A trailing slash matters to a few routes ("/notifications/"), so keep it as an empty segment.
  if (path.size() > 1 && path.back() == '/') parts.emplace_back();
  return parts;
}

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler handler,
                 size_t body_limit) {
  // The 0 stands where add_spooled() puts its limit, and spooling() answers nullopt for a route
  // whose spool limit is zero.
  routes_.push_back(Route{method, split_path(pattern), access, std::move(handler), 0, body_limit});
}

namespace {
// Per segment: 0 literal, 1 parameter, 2 the final wildcard. A lower rank is more specific, so the
// order in which routes are added does not matter.
std::vector<int> specificity(const std::vector<std::string>& segments) {
  std::vector<int> rank;
  rank.reserve(segments.size());
  for (const auto& seg : segments) {
    rank.push_back(seg == "*" ? 2 : seg.size() > 2 && seg.front() == '{' && seg.back() == '}' ? 1 : 0);
  }
  return rank;
}
}  // namespace

// Scans all routes and leaves the winner's parameters in the request, or none when nothing fits.
// path_known becomes true when a pattern matches under whatever method, which lets dispatch() tell
// a 405 from a 404.
const Router::Route* Router::find(const std::string& method, const std::vector<std::string>& parts, Request& request,
                                  bool* path_known) const {
  const Route* best = nullptr;
  std::vector<int> best_rank;
  std::map<std::string, std::string> best_params;
  for (const auto& route : routes_) {
    if (!match(route, parts, request)) continue;
    if (path_known) *path_known = true;
    // A HEAD request may run a GET route; it competes by rank with routes registered for HEAD
    // itself.
    if (route.method != method && !(route.method == "GET" && method == "HEAD")) continue;
    auto rank = specificity(route.segments);
    // Ranks compare segment by segment from the left: "/users/me" is 0,0 and beats "/users/{id}",
    // 0,1. On equal ranks the route added first stays.
    if (!best || rank < best_rank) {
      best = &route;
      best_rank = std::move(rank);
      // match() overwrites request.params at each success, so the best route's values are copied
      // before a later match replaces them.
      best_params = request.params;
    }
  }
  request.params = std::move(best_params);
  return best;
}

std::optional<size_t> Router::body_limit(const std::string& method, const std::string& path) const {
  // find() writes parameters into the request it is given; this one exists only to take them.
  Request scratch;
  const Route* route = find(method, split_path(path), scratch, nullptr);
  if (!route || route->body_limit == 0) return std::nullopt;
  return route->body_limit;
}

void Router::add_spooled(const std::string& method, const std::string& pattern, Access access, size_t body_limit,
                         Handler handler) {
  routes_.push_back(Route{method, split_path(pattern), access, std::move(handler), body_limit});
}

std::optional<Router::Spooling> Router::spooling(const std::string& method, const std::string& path) const {
  Request scratch;
  // The route dispatch() will run.
  const Route* route = find(method, split_path(path), scratch, nullptr);
  if (!route || route->spool_limit == 0) return std::nullopt;
  return Spooling{route->spool_limit, route->access};
}

// Parameters are gathered locally and stored only on success, so a failed match leaves the request
// as it was.
bool Router::match(const Route& route, const std::vector<std::string>& parts, Request& request) {
  std::map<std::string, std::string> params;
  size_t i = 0;
  for (; i < route.segments.size(); ++i) {
    const std::string& seg = route.segments[i];
    if (seg == "*") {
      std::string rest;
      for (size_t j = i; j < parts.size(); ++j) rest += (j > i ? "/" : "") + parts[j];
      params["*"] = rest;
      request.params = std::move(params);
      return true;
    }
    if (i >= parts.size()) return false;
    if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
      // An empty segment comes from a trailing slash, so "/items/" does not match "/items/{id}"
      // with an empty id.
      if (parts[i].empty()) return false;
      params[seg.substr(1, seg.size() - 2)] = parts[i];
    } else if (seg != parts[i]) {
      return false;
    }
  }
  // Left-over path segments mean the request is longer than the pattern.
  if (i != parts.size()) return false;
  request.params = std::move(params);
  return true;
}

Response Router::dispatch(Request& request) const {
  try {
    auto parts = split_path(request.path);
    bool path_known = false;
    const Route* found = find(request.method, parts, request, &path_known);
    if (!found) {
      // The fallback comes before the 405 and 404 answers, so for GET and HEAD it takes over each
      // path without a route when one is set.
      if (fallback_ && (request.method == "GET" || request.method == "HEAD")) return fallback_(request);
      if (path_known) return Response::error(405, "Method not allowed");
      return Response::error(404, "Not found");
    }
    // On a public route the Authorization header is not looked at. On the other routes a valid
    // bearer sets the user, but only Signed refuses a request without one.
    if (found->access != Access::Public) {
      std::string auth = request.header("Authorization");
      if (auth.rfind("Bearer ", 0) == 0 && auth_) request.user = auth_(auth.substr(7));
      if (!request.user && found->access == Access::Signed) {
        return Response::error(401, "Not authenticated");
      }
    }
    // Handler failures are answered inside guarded(); the catches below serve what runs outside
    // it: routing, the fallback and the auth_ call.
    return guarded(request, [&] { return found->handler(request); });
  } catch (const ApiError& e) {
    return Response::error(e.status, e.detail);
  } catch (const std::exception& e) {
    std::cerr << "error: " << request.method << " " << request.path << ": " << e.what() << std::endl;
    return Response::error(500, "Internal server error");
  }
}

Response Router::guarded(const Request& request, const std::function<Response()>& body) const {
  try {
    // JSON access errors are turned into an ApiError inside run, so wrap_ sees the 422 as an
    // exception and the handler's failure passes through it before becoming an answer.
    auto run = [&]() -> Response {
      try {
        return body();
      } catch (const ApiError&) {
        throw;
      } catch (const json::exception& e) {
        throw ApiError(422, json::array({validation_item("body", std::string("Invalid value: ") + e.what())}));
      }
    };
    // The call stays inside the outer try, so exceptions thrown by wrap_ itself are answered here
    // too.
    return wrap_ ? wrap_(run) : run();
  } catch (const ApiError& e) {
    return Response::error(e.status, e.detail);
  } catch (const StorageFull& e) {
    return storage_full(request, e);
  } catch (const std::system_error& e) {
    // A folder or file the handler made on a full disk (std::filesystem reports it so).
    if (e.code() == std::errc::no_space_on_device) return storage_full(request, e);
    std::cerr << "error: " << request.method << " " << request.path << ": " << e.what() << std::endl;
    return Response::error(500, "Internal server error");
  } catch (const std::exception& e) {
    std::cerr << "error: " << request.method << " " << request.path << ": " << e.what() << std::endl;
    return Response::error(500, "Internal server error");
  }
}

}  // namespace bvx
