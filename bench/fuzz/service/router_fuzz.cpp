// Whole requests through the service's front door (App::handle: CORS, routing, authentication, the
// handler and its JSON or multipart body) against a small seeded catalogue.
// Input: one flag byte (bit 0: signed in as the demo listener, bit 1: from the desktop window's
// origin), then "METHOD TARGET\n", header lines "Name: value\n", an empty line and the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"

using namespace bvx;

namespace {

App* app = nullptr;
std::string bearer;

std::string next_line(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/bvx-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) std::abort();
  Settings s;
  s.quiet = true;
  s.port = 17899;
  s.data_dir = std::string(dir) + "/data";
  s.media_cache = BRENNAVOX_FUZZ_MEDIA_CACHE;
  s.seed = "demo";
  s.seed_tracks = 3;
  s.origins = {"app://app"};
  s.finalize("");
  app = new App(s);
  Request login;
  auto user = app->store().user_by_email("listener@brennavox.local");
  if (!user) std::abort();
  bearer = issue_session(app->accounts(), user->id, login).access_token;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Request req;
  const std::string first = next_line(text);
  const size_t space = first.find(' ');
  if (space == std::string::npos) return 0;
  req.method = first.substr(0, space);
  req.target = first.substr(space + 1);
  const size_t q = req.target.find('?');
  req.path = url_decode(req.target.substr(0, q), false);
  if (q != std::string::npos) req.query = parse_query(req.target.substr(q + 1));
  while (!text.empty()) {
    const std::string line = next_line(text);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    req.headers[line.substr(0, colon)] = value;
  }
  req.body = std::string(text);
  req.remote_ip = "127.0.0.1";
  if (flags & 1) req.headers["Authorization"] = "Bearer " + bearer;
  if (flags & 2) req.headers["Origin"] = "app://app";

  const Response res = app->handle(req);
  if (res.status < 100 || res.status > 599) std::abort();
  // A 500 is an exception no handler expected: malformed input must get a 4xx that says why.
  if (res.status == 500) {
    std::fprintf(stderr, "500 for %s %s: %s\n", req.method.c_str(), req.target.c_str(), res.body.c_str());
    std::abort();
  }
  if (res.content_type == "application/json" && !res.body.empty() && !json::accept(res.body)) std::abort();
  return 0;
}
