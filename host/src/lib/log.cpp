/*
 * Hands each message to one process-wide sink held in an atomic pointer, so it can be swapped
 * while other threads log.
 */
#include "lib/log.h"

#include <atomic>
#include <cstdio>

namespace brennavox::log {

namespace {

void default_sink(Level level, std::string_view message) {
  if (level != Level::Warning) return;
  // The precision bounds the read, as a string_view may lack a final NUL.
  std::fprintf(stderr, "%s WARNING: %.*s\n", kDomain, static_cast<int>(message.size()), message.data());
}

std::atomic<Sink> current{default_sink};

}  // namespace

Sink set_sink(Sink sink) { return current.exchange(sink ? sink : default_sink); }

void debug(std::string_view message) { current.load()(Level::Debug, message); }

void warning(std::string_view message) { current.load()(Level::Warning, message); }

}  // namespace brennavox::log
