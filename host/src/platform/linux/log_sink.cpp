#include "log_sink.h"

#include <glib.h>

#include "lib/log.h"

namespace brennavox::platform {

namespace {

// GLib's default handler decides: warnings on stderr, debug lines with G_MESSAGES_DEBUG=app_lib.
void glib_sink(log::Level level, std::string_view message) {
  g_log(log::kDomain, level == log::Level::Warning ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_DEBUG, "%.*s",
        static_cast<int>(message.size()), message.data());
}

}  // namespace

void use_glib_log() { log::set_sink(glib_sink); }

}  // namespace brennavox::platform
