#include "lib/rate_budget.h"

#include <gtest/gtest.h>

namespace brennavox {
namespace {

using namespace std::chrono_literals;

TEST(RateBudget, RefusesBeyondTheLimitUntilTheOldestEventAgesOut) {
  RateBudget budget(3, 60s);
  const auto t0 = RateBudget::Clock::time_point{} + 1000s;
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + 1s));
  EXPECT_TRUE(budget.take(t0 + 2s));
  EXPECT_FALSE(budget.take(t0 + 3s));
  EXPECT_FALSE(budget.take(t0 + 59s));  // refused events do not count
  EXPECT_TRUE(budget.take(t0 + 60s));   // the first one is a full period old
  EXPECT_FALSE(budget.take(t0 + 60s));
  EXPECT_TRUE(budget.take(t0 + 62s));
}

}  // namespace
}  // namespace brennavox
