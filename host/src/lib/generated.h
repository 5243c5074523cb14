// Stores produced at build time by brennavox-make-store.
#pragma once

#include "lib/asset_store.h"

namespace brennavox::generated {

const StoreData& client_store();
// Test build only.
const StoreData& fixture_store();
const StoreData& no_boot_page_store();

}  // namespace brennavox::generated
