#include "hub.h"

#include <vector>

namespace bvx {

long long Hub::subscribe(long long user_id, Sink sink) {
  long long handle = next_++;
  sinks_.emplace(handle, Entry{user_id, std::move(sink)});
  return handle;
}

void Hub::unsubscribe(long long handle) { sinks_.erase(handle); }

void Hub::publish(long long user_id, const std::string& event, const json& data) {
  std::string message = json{{"event", event}, {"data", data}}.dump();
  // A sink may unsubscribe while we iterate (a socket closing on a failed write): collect first.
  std::vector<Sink> targets;
  for (const auto& [handle, entry] : sinks_) {
    if (entry.user_id == user_id) targets.push_back(entry.sink);
  }
  for (auto& sink : targets) sink(message);
}

size_t Hub::subscribers(long long user_id) const {
  size_t n = 0;
  for (const auto& [handle, entry] : sinks_) n += entry.user_id == user_id;
  return n;
}

}  // namespace bvx
