// The C library's allocator in the engine's processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brennavox::platform {

// The C library's tunables for the processes the engine starts, given the ones the host was started
// with (nullopt when unset): a fixed threshold above which blocks get mappings of their own, unless
// the user chose one. A web process frees and allocates large blocks all the time (media buffers,
// decoded pictures, compositing surfaces). With the library's sliding threshold such blocks end up in
// its heaps, which keep what is freed instead of returning it, so over a long session the process's
// memory ratchets up to its highest use. Blocks in mappings of their own go back when freed.
std::string engine_tunables(std::optional<std::string_view> inherited);

}  // namespace brennavox::platform
