#include "core/session_sockets.h"

#include <vector>

namespace bvx {

long long SessionSockets::add(long long user_id, long long session_id, End end) {
  long long handle = next_++;
  by_user_[user_id].emplace(handle, Entry{session_id, std::move(end)});
  owner_.emplace(handle, user_id);
  return handle;
}

void SessionSockets::remove(long long handle) {
  auto it = owner_.find(handle);
  if (it == owner_.end()) return;
  auto user = by_user_.find(it->second);
  user->second.erase(handle);
  if (user->second.empty()) by_user_.erase(user);
  owner_.erase(it);
}

void SessionSockets::end(long long user_id, std::optional<long long> session_id) {
  auto user = by_user_.find(user_id);
  if (user == by_user_.end()) return;
  // Out of the table before any is called: an ending socket removes itself, which must find nothing.
  std::vector<End> ends;
  for (auto it = user->second.begin(); it != user->second.end();) {
    if (session_id && it->second.session_id != *session_id) {
      ++it;
      continue;
    }
    ends.push_back(std::move(it->second.end));
    owner_.erase(it->first);
    it = user->second.erase(it);
  }
  if (user->second.empty()) by_user_.erase(user);
  for (auto& end : ends) end();
}

}  // namespace bvx
