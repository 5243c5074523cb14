#include "core/session_sockets.h"

#include <vector>

namespace bvx {

void SessionSockets::end(long long user_id, std::optional<long long> session_id) {
  const auto* sockets = sockets_.of(user_id);
  if (!sockets) return;
  std::vector<long long> handles;
  std::vector<End> ends;
  for (const auto& [handle, socket] : *sockets) {
    if (session_id && socket.session_id != *session_id) continue;
    handles.push_back(handle);
    ends.push_back(socket.end);
  }
  // Out of the table before any is called: an ending socket's own removal then finds nothing.
  for (long long handle : handles) sockets_.remove(handle);
  for (auto& end : ends) end();
}

}  // namespace bvx
