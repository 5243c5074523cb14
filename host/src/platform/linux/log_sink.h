// The Linux backend's log sink: the host's lines go through GLib's log under the domain "app_lib".
#pragma once

namespace brennavox::platform {

void use_glib_log();

}  // namespace brennavox::platform
