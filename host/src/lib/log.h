// Host log lines go through GLib's logging under the domain "app_lib"; the host installs no handler
// of its own, so where they end up is GLib's default (warnings on stderr, debug with G_MESSAGES_DEBUG).
#pragma once

#include <string_view>

namespace brennavox::log {

inline constexpr const char* kDomain = "app_lib";

void debug(std::string_view message);
void warning(std::string_view message);

}  // namespace brennavox::log
