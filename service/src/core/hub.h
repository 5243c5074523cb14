#pragma once
// Fan-out of update-socket messages to every open update socket of a user. Used from the service's
// single event-loop thread only.
#include <functional>
#include <string>

#include "core/by_user.h"
#include "core/http_types.h"

namespace bvx {

class Hub {
 public:
  using Sink = std::function<void(const std::string&)>;
  long long subscribe(long long user_id, Sink sink) { return sinks_.add(user_id, std::move(sink)); }
  void unsubscribe(long long handle) { sinks_.remove(handle); }
  void publish(long long user_id, const std::string& event, const json& data);
  size_t subscribers(long long user_id) const;
  size_t total() const { return sinks_.size(); }

 private:
  ByUser<Sink> sinks_;
};

}  // namespace bvx
