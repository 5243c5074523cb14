// Stores produced at build time by brennavox-make-store.
#pragma once

#include "lib/asset_store.h"

namespace brennavox::generated {

const StoreData& client_store();
const StoreData& fixture_store();  // test build only

}  // namespace brennavox::generated
