/*
 * Starts the program: builds the application context on a separate thread, then passes it to the
 * platform layer and returns that layer's exit code. build_context checks that the boot page
 * exists and decompresses before platform::run_app is called. A context that fails gives exit code
 * 101, while a failed thread or a negative run code aborts through fatal.
 */
#include "lib/app.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace brennavox {

namespace {
// 8 * 1024 * 1024 bytes, the 8 MiB that run's error message names; change both together.
constexpr std::size_t kStartupStack = 0x800000;
}

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::optional<AppContext> build_context(const StoreData& data, std::string& error) {
  AppContext ctx{Identity{}, {WindowConfig{}}, AssetStore(data)};
  // The boot page is every unknown path's answer; a store without it cannot start the client.
  const StoreEntry* boot = ctx.store.find("/index.html");
  if (!boot) {
    error = "the asset store has no /index.html";
    return std::nullopt;
  }
  // Only the success of the decompression matters here; the bytes are dropped.
  std::vector<unsigned char> probe;
  if (!decompress(*boot, probe)) {
    error = "the asset store's /index.html is corrupt";
    return std::nullopt;
  }
  return ctx;
}

int run(const StoreData& store, const RunOptions& options) {
  std::optional<AppContext> context;
  std::string error;
  // The lambda writes to this function's locals by reference and they are read right after, so the
  // call must not return before the lambda has finished.
  if (!platform::run_on_thread(kStartupStack, [&] { context = build_context(store, error); }))
    fatal("unable to create thread with 8MiB stack");
  if (!context) {
    std::fprintf(stderr,
                 "error while running brennavox: the generated application context failed during creation: %s\n",
                 error.c_str());
    return 101;
  }

  std::string run_error;
  const int code = platform::run_app(*context, options, run_error);
  if (code < 0) fatal(std::string("error while running brennavox application: ").append(run_error));
  return code;
}

}  // namespace brennavox
