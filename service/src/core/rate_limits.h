#pragma once
// Counters of abuse-prone events, and tokens that may be used once.
#include <deque>
#include <map>
#include <string>

namespace bvx {

// Events per key (failed sign-ins, registrations, mails, votes; per account or address) within a sliding
// window. A limit of 0 blocks nothing.
class RateLimiter {
 public:
  RateLimiter(int limit, int window_seconds) : limit_(limit), window_(window_seconds) {}
  int limit() const { return limit_; }
  bool blocked(const std::string& key, long long now);
  void record(const std::string& key, long long now);
  void reset(const std::string& key);

 private:
  int limit_;
  int window_;
  std::map<std::string, std::deque<long long>> failures_;
};

// Tokens that may be used once until they expire. Expired ones are dropped oldest first, so a check
// costs the log of the tokens held, not a walk through all of them.
class UsedTokens {
 public:
  // False when `token_hash` was used before (and has not expired).
  bool use(const std::string& token_hash, long long expires_at, long long now);
  size_t size() const { return used_.size(); }

 private:
  std::map<std::string, long long> used_;            // hash -> expiry
  std::multimap<long long, std::string> by_expiry_;  // expiry -> hash
};

}  // namespace bvx
