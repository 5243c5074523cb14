// The Cookie header: a cookie's value is found only under its exact name and never spans pairs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/http_types.h"

using namespace bvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line names the cookie asked for; the rest is the header.
  std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nl = text.find('\n');
  const std::string name = nl == std::string::npos ? "bvx_refresh" : text.substr(0, nl);
  Request req;
  req.headers["Cookie"] = nl == std::string::npos ? text : text.substr(nl + 1);
  const auto value = req.cookie(name);
  if (value) {
    if (value->find(';') != std::string::npos) std::abort();
    if (req.headers["Cookie"].find(name + "=" + *value) == std::string::npos) std::abort();
  }
  return 0;
}
