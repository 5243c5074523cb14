#pragma once
// Entries kept per account under handles of their own, for what follows an account's open sockets
// (the update fan-out, the sockets of each session). Used from the event-loop thread only.
#include <map>
#include <utility>

namespace bvx {

template <class Value>
class ByUser {
 public:
  using Entries = std::map<long long, Value>;  // handle -> value

  long long add(long long user_id, Value value) {
    long long handle = next_++;
    by_user_[user_id].emplace(handle, std::move(value));
    owner_.emplace(handle, user_id);
    return handle;
  }

  // Nothing for a handle that is gone already.
  void remove(long long handle) {
    auto it = owner_.find(handle);
    if (it == owner_.end()) return;
    auto user = by_user_.find(it->second);
    user->second.erase(handle);
    if (user->second.empty()) by_user_.erase(user);
    owner_.erase(it);
  }

  // The account's entries, or nullptr without any; valid until the next add() or remove().
  const Entries* of(long long user_id) const {
    auto user = by_user_.find(user_id);
    return user == by_user_.end() ? nullptr : &user->second;
  }

  size_t size() const { return owner_.size(); }

 private:
  std::map<long long, Entries> by_user_;
  std::map<long long, long long> owner_;  // handle -> user
  long long next_ = 1;
};

}  // namespace bvx
