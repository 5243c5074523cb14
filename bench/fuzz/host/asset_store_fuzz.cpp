// URIs of the app scheme as the web engine hands them over: splitting off the path, percent
// decoding, resolution with its fallbacks, and serving from the store.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/asset_store.h"
#include "lib/generated.h"

using namespace brennavox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AssetStore store(generated::fixture_store());
  const std::string_view uri(reinterpret_cast<const char*>(data), size);

  // Whatever is asked, the answer is a file of the store: the store has a boot page to fall back on.
  if (auto path = request_path(uri)) {
    if (path->find_first_of("?#") != std::string::npos) std::abort();
    const std::string key = store.resolve(*path);
    if (key.empty() || key.front() != '/' || !store.find(key)) std::abort();
    auto asset = store.get(*path);
    if (!asset || asset->key != key) std::abort();
  }
  // The path step on its own, as a handler given a bare path would use it.
  const std::string key = store.resolve(uri);
  if (!store.find(key)) std::abort();
  const std::string decoded = percent_decode(uri);
  if (decoded.size() > uri.size()) std::abort();
  return 0;
}
