#include "core/hub.h"

#include <vector>

namespace bvx {

long long Hub::subscribe(long long user_id, Sink sink) {
  long long handle = next_++;
  by_user_[user_id].emplace(handle, std::move(sink));
  owner_.emplace(handle, user_id);
  return handle;
}

void Hub::unsubscribe(long long handle) {
  auto it = owner_.find(handle);
  if (it == owner_.end()) return;
  auto user = by_user_.find(it->second);
  user->second.erase(handle);
  if (user->second.empty()) by_user_.erase(user);
  owner_.erase(it);
}

void Hub::publish(long long user_id, const std::string& event, const json& data) {
  auto user = by_user_.find(user_id);
  if (user == by_user_.end()) return;
  std::string message = json{{"event", event}, {"data", data}}.dump();
  // A sink may unsubscribe while we iterate (a socket closing on a failed write): collect first.
  std::vector<Sink> targets;
  for (const auto& [handle, sink] : user->second) targets.push_back(sink);
  for (auto& sink : targets) sink(message);
}

size_t Hub::subscribers(long long user_id) const {
  auto user = by_user_.find(user_id);
  return user == by_user_.end() ? 0 : user->second.size();
}

}  // namespace bvx
