// Request bodies as JSON: malformed text is a 400, well-formed JSON that is not an object and wrong field
// types a 422, never anything else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/http_types.h"

using namespace bvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Request req;
  req.body.assign(reinterpret_cast<const char*>(data), size);
  json body;
  try {
    body = req.json_body();
  } catch (const ApiError& e) {
    const bool well_formed = !json::parse(req.body, nullptr, false).is_discarded();
    if (e.status != (well_formed ? 422 : 400)) std::abort();
    return 0;
  }
  if (!body.is_object()) std::abort();
  for (const char* field : {"email", "password", "track_id", "name"}) {
    try {
      require_string(body, field);
      (void)optional_string(body, field);
    } catch (const ApiError& e) {
      if (e.status != 422) std::abort();
    }
  }
  return 0;
}
