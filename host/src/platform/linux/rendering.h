// How the engine draws the page: with the GPU where there is one, on the processor where there is not.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brennavox::platform {

// Whether the engine can composite the page on a GPU: `dri` (normally /dev/dri) holds a render node
// the user may open, and the GL library is not told to render in software (`always_software` is the
// LIBGL_ALWAYS_SOFTWARE variable as the host found it, nullopt when unset).
//
// Without one, the engine's accelerated compositing runs on a software rasteriser: that costs the
// web process well over 100 MB and a dozen threads, and the rasteriser's threads race each other
// there (the compositor thread has been seen to segfault inside it, taking the page down with it).
// Painting on the processor draws the same page without any of that.
bool gpu_compositing_available(const std::filesystem::path& dri, std::optional<std::string_view> always_software);

}  // namespace brennavox::platform
