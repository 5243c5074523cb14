#pragma once

#include <span>
#include <string>

#include "lib/asset_store.h"

namespace brennavox {

// The policy sent with every stored HTML page: the configured directives in their fixed order, the
// service origins of this build, then the page's own inline-script hashes and every stored script's
// hash in script-src. Because script-src carries hashes, the engine ignores 'unsafe-inline' there.
std::string content_security_policy(const StoreData& store, std::span<const CspHash> page_hashes);

}  // namespace brennavox
