// The application context and the start-up sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/asset_store.h"

namespace brennavox {

struct Identity {
  std::string_view product = "Brennavox";
  std::string_view version = BRENNAVOX_VERSION;
  std::string_view identifier = "com.brennavox.app";
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Brennavox";
  std::string_view start_path = "/";
  int width = 1280;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
  bool resizable = true;
  bool decorated = true;
  bool centered = true;
  // The boot page's own background (client/app.html): the window and the view paint it from the
  // first frame, before the page has drawn anything.
  std::string_view background = "#000000";
};

// Built once on the start-up thread; constant for the life of the process.
struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  AssetStore store;
};

// Switches of the test build only; the shipped executable always passes the defaults.
struct RunOptions {
  std::string start_path;   // replaces the window's start path
  bool automation = false;  // WebDriver may drive the window
  int dump_after_ms = -1;   // print DUMP <json> with the page state this long after the first load
  bool quit_after_dump = false;
  bool print_first_script = false;
  std::string save_to;  // downloads land in this folder without the save dialog  // print FIRST_SCRIPT <µs since the
                        // epoch> when the page's scripts start, then quit
  // One process for all starts, as the shipped executable does; a later start's window then follows
  // its own --start-path (taken from `arguments`, the whole command line).
  bool single_instance = false;
  std::vector<std::string> arguments;
};

std::optional<AppContext> build_context(const StoreData& store, std::string& error);

// The whole start-up sequence; returns the process exit code.
int run(const StoreData& store, const RunOptions& options = {});

[[noreturn]] void fatal(std::string_view message);

}  // namespace brennavox
