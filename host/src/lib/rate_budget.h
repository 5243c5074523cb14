// At most `limit` events within any span of `period`: a guard against doing the same recovery over
// and over.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace brennavox {

class RateBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RateBudget(std::size_t limit, Clock::duration period) : limit_(limit), period_(period) {}

  // Records an event at `now` and says whether it is within the budget. A refused event is not
  // recorded, so the budget comes back once the earlier events are older than the period.
  bool take(Clock::time_point now) {
    while (!times_.empty() && now - times_.front() >= period_) times_.pop_front();
    if (times_.size() >= limit_) return false;
    times_.push_back(now);
    return true;
  }

 private:
  std::size_t limit_;
  Clock::duration period_;
  std::deque<Clock::time_point> times_;
};

}  // namespace brennavox
