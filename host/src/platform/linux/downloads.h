// Downloads of the window: saved into the user's Downloads folder under the suggested name.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "lib/asset_store.h"

namespace brennavox::platform {

// Every download of the context lands in the user's Downloads folder (XDG, else ~/Downloads) under
// a sanitized, unused name. The host's own umask keeps the profile private; the Downloads folder it
// creates and the finished files get the modes of the user's umask instead. Files of the app's own
// origin come straight from the store.
void save_downloads_to_user_folder(WebKitWebContext* web, const AssetStore& store, mode_t user_umask);

// Saves the store's file for an app://app address to the Downloads folder: the engine's network
// side cannot fetch the app's scheme.
void save_app_file(std::string_view uri);

}  // namespace brennavox::platform
