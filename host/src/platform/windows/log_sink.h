// The Windows backend's log sink.
#pragma once

namespace brennavox::platform {

void use_windows_log();

}  // namespace brennavox::platform
