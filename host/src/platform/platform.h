// The seam between the platform-neutral host and one operating system's window shell. A backend
// lives in src/platform/<os>/ and is chosen in CMake.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "lib/app.h"

namespace brennavox::platform {

// Runs fn on a new thread with the given stack size and waits for it. False if no thread could be
// created.
bool run_on_thread(std::size_t stack_size, const std::function<void()>& fn);

// Opens a window of the context, runs the set-up step, then the event loop until the last window
// closes; a start while the application already runs hands over to it (which opens another window)
// and returns 0 at once. Each window keeps what its page reports about playback (its MediaState).
// Returns the exit code, or -1 with error set when the shell itself failed.
int run_app(const AppContext& context, const RunOptions& options, std::string& error);

}  // namespace brennavox::platform
