#include "log_sink.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "com.h"
#include "lib/log.h"

namespace brennavox::platform {

namespace {

// The debugger's output (DebugView, Visual Studio) always; warnings also on standard error, which a
// GUI program has only when started from a console or with its output redirected.
void windows_sink(log::Level level, std::string_view message) {
  std::string line = std::string(log::kDomain) + (level == log::Level::Warning ? " WARNING: " : " DEBUG: ");
  line.append(message);
  OutputDebugStringW(widen(line + "\n").c_str());
  if (level == log::Level::Warning) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

void use_windows_log() { log::set_sink(windows_sink); }

}  // namespace brennavox::platform
