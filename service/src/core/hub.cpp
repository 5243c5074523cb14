#include "core/hub.h"

#include <vector>

namespace bvx {

void Hub::publish(long long user_id, const std::string& event, const json& data) {
  const auto* sinks = sinks_.of(user_id);
  if (!sinks) return;
  std::string message = json{{"event", event}, {"data", data}}.dump();
  // A sink may unsubscribe while we iterate (a socket closing on a failed write): collect first.
  std::vector<Sink> targets;
  for (const auto& [handle, sink] : *sinks) targets.push_back(sink);
  for (auto& sink : targets) sink(message);
}

size_t Hub::subscribers(long long user_id) const {
  const auto* sinks = sinks_.of(user_id);
  return sinks ? sinks->size() : 0;
}

}  // namespace bvx
