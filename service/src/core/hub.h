#pragma once
// Fan-out of update-socket messages to every open update socket of a user. Used from the service's
// single event-loop thread only.
#include <functional>
#include <map>
#include <string>

#include "core/http_types.h"

namespace bvx {

class Hub {
 public:
  using Sink = std::function<void(const std::string&)>;
  long long subscribe(long long user_id, Sink sink);
  void unsubscribe(long long handle);
  void publish(long long user_id, const std::string& event, const json& data);
  size_t subscribers(long long user_id) const;
  size_t total() const { return owner_.size(); }

 private:
  std::map<long long, std::map<long long, Sink>> by_user_;  // user -> handle -> sink
  std::map<long long, long long> owner_;                    // handle -> user
  long long next_ = 1;
};

}  // namespace bvx
