#include "lib/log.h"

#include <glib.h>

namespace brennavox::log {

void debug(std::string_view message) {
  g_log(kDomain, G_LOG_LEVEL_DEBUG, "%.*s", static_cast<int>(message.size()), message.data());
}

void warning(std::string_view message) {
  g_log(kDomain, G_LOG_LEVEL_WARNING, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace brennavox::log
