// Host log lines under the target "app_lib". The core only formats them; where they end up is the
// sink's business, which each backend sets at start (GLib's log on Linux, the debugger output and
// standard error on Windows). Before that, warnings go to standard error and debug lines nowhere.
#pragma once

#include <string_view>

namespace brennavox::log {

inline constexpr const char* kDomain = "app_lib";

enum class Level { Debug, Warning };

using Sink = void (*)(Level level, std::string_view message);

// Returns the sink it replaces; nullptr restores the default.
Sink set_sink(Sink sink);

void debug(std::string_view message);
void warning(std::string_view message);

}  // namespace brennavox::log
