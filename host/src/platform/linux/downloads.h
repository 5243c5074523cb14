// Downloads of the window: the user picks where each one is saved.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "lib/asset_store.h"

namespace brennavox::platform {

// Every download of the context (a statement PDF made in the page, a legal PDF, a file the view
// cannot show) is saved where the user chooses in a save dialog that opens in the user's Downloads
// folder (XDG, else ~/Downloads) with the suggested name, cleaned; cancelling the dialog cancels the
// download. The host's own umask keeps the profile private; the saved files get the modes of the
// user's umask instead. Files of the app's own origin come straight from the store.
// `save_to` (test builds only; empty otherwise) skips the dialog: files land in that folder under
// an unused name.
void save_downloads(WebKitWebContext* web, const AssetStore& store, mode_t user_umask, std::string save_to);

// Saves the store's file for an app://app address, asking where: the engine's network side cannot
// fetch the app's scheme. `parent` is the window the dialog belongs to (may be null).
void save_app_file(std::string_view uri, GtkWindow* parent);

}  // namespace brennavox::platform
