#pragma once
// The open sockets of each account with the session that opened them, so that a session that ends (a
// sign-out elsewhere, a password reset, a revocation) takes its sockets along at once instead of
// leaving them pushed to and metered until they drop. Used from the event-loop thread only.
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace bvx {

class SessionSockets {
 public:
  // Closes the socket; called once at most, and never after remove().
  using End = std::function<void()>;
  long long add(long long user_id, long long session_id, End end);
  void remove(long long handle);
  // Ends the account's sockets of `session_id`, or all of the account's without one.
  void end(long long user_id, std::optional<long long> session_id);
  size_t size() const { return owner_.size(); }

 private:
  struct Entry {
    long long session_id;
    End end;
  };
  std::unordered_map<long long, std::map<long long, Entry>> by_user_;  // user -> handle -> entry
  std::unordered_map<long long, long long> owner_;                     // handle -> user
  long long next_ = 1;
};

}  // namespace bvx
