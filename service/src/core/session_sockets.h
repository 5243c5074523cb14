#pragma once
// The open sockets of each account with the session that opened them, so that a session that ends (a
// sign-out elsewhere, a password reset, a revocation) takes its sockets along at once instead of
// leaving them pushed to and metered until they drop. Used from the event-loop thread only.
#include <functional>
#include <optional>

#include "core/by_user.h"

namespace bvx {

class SessionSockets {
 public:
  // Closes the socket; called once at most, and never after remove().
  using End = std::function<void()>;
  long long add(long long user_id, long long session_id, End end) {
    return sockets_.add(user_id, {session_id, std::move(end)});
  }
  void remove(long long handle) { sockets_.remove(handle); }
  // Ends the account's sockets of `session_id`, or all of the account's without one.
  void end(long long user_id, std::optional<long long> session_id);

 private:
  struct Socket {
    long long session_id;
    End end;
  };
  ByUser<Socket> sockets_;
};

}  // namespace bvx
